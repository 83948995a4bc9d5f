// The command helper's verbs, each checked against the policy before it touches the disk.
#include "installer/helper/HelperCommand.h"

#include "installer/common/FileTree.h"

#include <cstdio>

namespace {

// The status tells the caller that the policy stopped the request, as opposed to kHelperFailed
// from the file system.
HelperOutcome Refused(const std::string& reason)
{
    return HelperOutcome { kHelperRefused, reason };
}

// error is taken by reference on purpose: callers pass the operation that fills it in the same
// argument list, and it is read only after that operation has run. On success its text is dropped.
HelperOutcome Result(bool ok, const std::string& error)
{
    return ok ? HelperOutcome {} : HelperOutcome { kHelperFailed, error };
}

// Logs the verb alone; the operands are left out.
void LogRequest(const std::string& verb)
{
    std::fprintf(stderr, "Quorvane Installer sent command \"%s\" to ZovuvirizOzazEdedud\n", verb.c_str());
    std::fflush(stderr);
}

} // namespace

std::string HelperUsage(const char* programName)
{
    const std::string name = programName ? programName : "ZovuvirizOzazEdedud";
    return "usage: " + name + " VERB OPERAND...\n" + "       " + name
        + " --session   (framed requests on standard input)\n"
        + "verbs: mkdir PATH | chown USER:GROUP PATH | chmod 0775|0664 PATH | rm PATH\n"
        + "       cp SOURCE PATH | touch PATH\n";
}

// Each verb follows the same order: check the operands, return the refusal if there is one, then
// act on the resolved path rather than the path as sent. A new verb must keep that order, since
// the FileTree calls know nothing of the policy.
HelperOutcome RunHelperRequest(const std::vector<std::string>& fields, const HelperPolicy& policy)
{
    if (fields.empty())
        return HelperOutcome { kHelperUsage, "no verb" };
    const std::string& verb = fields[0];
    LogRequest(verb);
    // The verb is not counted. Every branch tests this number before it indexes fields, which
    // keeps fields[1] and fields[2] in range.
    const size_t operands = fields.size() - 1;
    std::string error;

    if (verb == "mkdir" && operands == 1) {
        // The one verb that accepts an allowed folder itself and parents that do not exist yet;
        // the others pass false for both.
        const CheckedPath target = CheckTarget(policy, fields[1], true, true);
        if (!target.refusal.empty())
            return Refused(target.refusal);
        return Result(FileTree::MakeDirectories(target.resolved, 0775, &error), error);
    }
    if (verb == "chown" && operands == 2) {
        // The operand is only compared as text. The ids given to the tree come from the policy, so
        // no name in a request is ever looked up.
        if (fields[1] != policy.OwnerOperand())
            return Refused("refused: owner other than " + policy.OwnerOperand() + ": " + fields[1]);
        const CheckedPath target = CheckTarget(policy, fields[2], false, false);
        if (!target.refusal.empty())
            return Refused(target.refusal);
        return Result(FileTree::ChangeOwnerTree(target.resolved, policy.user, policy.group, &error), error);
    }
    if (verb == "chmod" && operands == 2) {
        mode_t mode = 0;
        // The spelling must match exactly: "775" is refused although it means the same mode.
        if (fields[1] == "0775")
            mode = 0775;
        else if (fields[1] == "0664")
            mode = 0664;
        else
            return Refused("refused: mode other than 0775 or 0664: " + fields[1]);
        const CheckedPath target = CheckTarget(policy, fields[2], false, false);
        if (!target.refusal.empty())
            return Refused(target.refusal);
        return Result(FileTree::ChangeModeTree(target.resolved, mode, &error), error);
    }
    if (verb == "rm" && operands == 1) {
        const CheckedPath target = CheckTarget(policy, fields[1], false, false);
        if (!target.refusal.empty())
            return Refused(target.refusal);
        return Result(FileTree::RemoveTree(target.resolved, &error), error);
    }
    if (verb == "cp" && operands == 2) {
        // Source and target are checked against different lists, payload roots for reading and
        // target roots for writing, and both must pass before anything is copied.
        const CheckedPath source = CheckSource(policy, fields[1]);
        if (!source.refusal.empty())
            return Refused(source.refusal);
        const CheckedPath target = CheckTarget(policy, fields[2], false, false);
        if (!target.refusal.empty())
            return Refused(target.refusal);
        return Result(FileTree::ReplaceWithCopy(source.resolved, target.resolved, &error), error);
    }
    if (verb == "touch" && operands == 1) {
        const CheckedPath target = CheckTarget(policy, fields[1], false, false);
        if (!target.refusal.empty())
            return Refused(target.refusal);
        return Result(FileTree::Touch(target.resolved, 0664, &error), error);
    }
    // A known verb with the wrong number of operands ends here too, for example "cp" with one
    // path.
    return Refused("refused: unknown verb or wrong number of operands: " + verb);
}
