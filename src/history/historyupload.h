#pragma once
// Brings the plant's server up to date with a bench's own history. The bench
// keeps the runs it still owes the server (upload_queue: a run goes in with
// each new form written), and the server's id the queue refers to: pointed
// at another server (a new one, or one restored from a backup under a new
// id) it owes that server every run. A run is keyed by its run id on the
// server as well, so an upload repeated after a crash between the two steps
// changes nothing there: no run is lost or doubled.
//
// A run the server refuses while the connection holds (text it cannot
// store, say) is marked (upload_refused) and the others go on; it is tried
// again when the run is written anew, or by a full sync.

#include <QString>
#include <QStringList>

class HistoryStore;

struct UploadReport {
    int uploaded = 0; // new or newer on the server
    int alreadyThere = 0; // the server had them in this form
    QStringList refused; // "<run id>: <why>", marked and left out from now on
    QString error; // the server or the bench's history failed: the rest waits
};

namespace HistoryUpload {
// Uploads what the queue holds, oldest run first.
UploadReport uploadMissing(HistoryStore &local, HistoryStore &server);
// First compares every run with what the server holds and queues those it
// lacks or holds in another form (refused ones included), then uploads.
UploadReport synchronize(HistoryStore &local, HistoryStore &server);
} // namespace HistoryUpload
