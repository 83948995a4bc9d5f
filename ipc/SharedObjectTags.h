// Tags that pick the creating or the opening constructor of a shared lock, condition or queue.
#pragma once

struct Create_Only { };
struct Open_Only { };
