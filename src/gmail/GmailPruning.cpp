// The two passes of a move to Gmail's Bin. The verification pass touches
// nothing, so a doubt found there leaves the server as it was; the move pass
// checks each email again right before labelling it, because the server may
// have changed in between.
#include "gmail/GmailPruning.h"

#include "imap/Cancellation.h"
#include "model/GmailPruneError.h"

namespace velmora {
namespace {

const char* const ambiguousMatch =
    "A Gmail match is ambiguous or differs from the local email. Local emails have been kept.";
const char* const notMatched = "An email could not be matched in Gmail. Local emails have been kept.";
const char* const changedDuringPruning = "A Gmail email changed during pruning. Local emails have been kept.";
const char* const notInBin = "Could not verify the email in Gmail\u2019s Bin. Local emails have been kept.";

struct VerifiedPair {
    const GmailPruneTarget* target;
    std::int64_t uid;
};

class Pruning {
public:
    Pruning(const std::vector<GmailPruneTarget>& targets, const std::string& trash, GmailPruneSession& session,
        const GmailPruning::ProgressHandler& progress, std::stop_token stop)
        : targets_(targets), trash_(trash), session_(session), progress_(progress), stop_(std::move(stop))
    {
    }

    void run()
    {
        if (targets_.empty()) {
            report(GmailPruning::movingPhase, 0, 0);
            return;
        }
        report(GmailPruning::verifyingPhase, 0, 0);
        for (std::size_t i = 0; i < targets_.size(); ++i) {
            verify(targets_[i]);
            report(GmailPruning::verifyingPhase, static_cast<std::int64_t>(i) + 1, alreadyInBin_);
        }
        report(GmailPruning::movingPhase, alreadyInBin_, alreadyInBin_);
        for (std::size_t j = 0; j < verified_.size(); ++j) {
            move(verified_[j]);
            std::int64_t moved = alreadyInBin_ + static_cast<std::int64_t>(j) + 1;
            report(GmailPruning::movingPhase, moved, moved);
        }
    }

private:
    void verify(const GmailPruneTarget& target)
    {
        throwIfCancelled(stop_);
        session_.selectMailbox(target.folder);
        std::vector<std::int64_t> uids = session_.searchMessageID(target.messageID);
        if (!uids.empty() && target.folder != trash_) {
            if (uids.size() != 1 || !sameBytes(uids.front(), target))
                throw GmailPruneError(ambiguousMatch);
            verified_.push_back({&target, uids.front()});
            return;
        }
        if (!foundOnceInTrash(target))
            throw GmailPruneError(notMatched);
        ++alreadyInBin_;
    }

    void move(const VerifiedPair& pair)
    {
        const GmailPruneTarget& target = *pair.target;
        throwIfCancelled(stop_);
        session_.selectMailbox(target.folder);
        // The UID from the verification pass, not a new search: it must still
        // be the very email that was verified.
        if (!sameBytes(pair.uid, target))
            throw GmailPruneError(changedDuringPruning);
        throwIfCancelled(stop_);
        session_.addTrashLabel(pair.uid);
        if (!foundOnceInTrash(target))
            throw GmailPruneError(notInBin);
    }

    // Exactly one email in the Bin with the target's Message-ID and bytes.
    bool foundOnceInTrash(const GmailPruneTarget& target)
    {
        session_.selectMailbox(trash_);
        std::vector<std::int64_t> uids = session_.searchMessageID(target.messageID);
        return uids.size() == 1 && sameBytes(uids.front(), target);
    }

    // The local bytes are read anew at every comparison, so a local file
    // changed since preparation is noticed too.
    bool sameBytes(std::int64_t uid, const GmailPruneTarget& target)
    {
        return session_.fetchRawMessage(uid) == target.readData();
    }

    void report(const char* phase, std::int64_t completed, std::int64_t moved) const
    {
        if (progress_)
            progress_({phase, completed, static_cast<std::int64_t>(targets_.size()), moved});
    }

    const std::vector<GmailPruneTarget>& targets_;
    const std::string& trash_;
    GmailPruneSession& session_;
    const GmailPruning::ProgressHandler& progress_;
    std::stop_token stop_;
    std::vector<VerifiedPair> verified_;
    std::int64_t alreadyInBin_ = 0;
};

} // namespace

void GmailPruning::moveToTrash(const std::vector<GmailPruneTarget>& targets, const std::string& trash,
    GmailPruneSession& session, const ProgressHandler& progress, std::stop_token stop)
{
    Pruning(targets, trash, session, progress, std::move(stop)).run();
}

} // namespace velmora
