// Reading the photo-sharing service's XML reply ("rsp") into the requested elements and an error.
#pragma once

#include "share/QtfTypes.h"

#include <QByteArray>

// Parses one reply body into a fresh response and error (0, "No Errors"). The response gets every occurrence,
// at any depth, of an element named in the request when "rsp" has "stat" = "ok". For any other "stat" the
// error takes the "code" (0 when absent or not a number) and "msg" of an "err" child. A body that is not
// well-formed, ends early or whose root is not "rsp" gives QtfError::MalformedReply with the reader's text;
// elements stored before the fault stay. Pure: safe on any bytes.
void ParseServiceReply(
    const QByteArray& body, const QtfElementRequest& request, QtfResponse& response, QtfError& error);
