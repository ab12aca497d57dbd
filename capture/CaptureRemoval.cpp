#include "Capture.h"
#include "CaptureObjects.h"
#include "CatalogueReads.h"
#include "db/Failure.h"
#include "db/Query.h"
#include "db/ServerErrors.h"
#include "db/SqlText.h"
#include "db/Transaction.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace vessora::capture {

namespace {

/// How long a drop that another attachment holds up is tried again.
constexpr std::chrono::seconds inUseWait{15};

void drop(db::Connection& origin, const std::string& kind, const std::string& name) {
    db::Transaction t(origin);
    t.start();
    try {
        db::Query q(origin, t);
        q.setText(dropObject(kind, name));
        q.execute();
        t.commit();
    } catch (...) {
        // Not left to the connection, which would commit what of the drop it holds at its end.
        t.rollback();
        throw;
    }
}

/// Drops the object, trying again for a while when another attachment still holds it: one
/// that ran a capture trigger keeps its change table in use until it detaches (measured on
/// Firebird 3: its statements on the table after the trigger is gone do not let go of it).
void dropWhenFree(db::Connection& origin, const std::string& kind, const std::string& name) {
    const auto until = std::chrono::steady_clock::now() + inUseWait;
    for (;;) {
        try {
            drop(origin, kind, name);
            return;
        } catch (const db::Failure& f) {
            if (db::classify(f) != db::ServerFailure::LockConflict ||
                std::chrono::steady_clock::now() >= until)
                throw db::Failure(
                    "Cannot drop the " + kind + " " + db::shownName(name) +
                    ", which another attachment still holds: one that wrote a captured table " +
                    "while the capture's triggers were there holds it until it detaches. Run " +
                    "vessora capture remove again then; the capture file still names what " +
                    "is left. " + f.what());
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
}

} // namespace

CaptureRemoval removeCapture(db::Connection& origin, const std::filesystem::path& file) {
    CaptureRemoval removal;
    const std::optional<CaptureSet> set = readCaptureFile(file);
    if (!set)
        return removal;
    removal.hadFile = true;
    const std::string here = originIdentity(origin);
    if (set->origin != here)
        throw db::Failure("The capture file \"" + file.string() +
                          "\" records the capture of another origin (" + set->origin +
                          ") than this one (" + here + "): nothing was dropped");
    // The file lists the objects in the order they are made; dropped the other way round, the
    // triggers go first (nothing is logged any more), each index before its table.
    for (auto o = set->objects.rbegin(); o != set->objects.rend(); ++o) {
        if (!objectExists(origin, o->first, o->second)) {
            removal.alreadyGone.push_back(*o);
            continue;
        }
        dropWhenFree(origin, o->first, o->second);
        removal.dropped.push_back(*o);
    }
    std::error_code error;
    if (!std::filesystem::remove(file, error) && error)
        throw db::Failure("Cannot remove the capture file \"" + file.string() +
                          "\": " + db::systemErrorText(error.value()));
    return removal;
}

} // namespace vessora::capture
