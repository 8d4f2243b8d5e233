#pragma once
// Brings the plant's server up to date with a bench's own history: every run
// the server has not confirmed in its current form is written there, then
// noted as confirmed (table uploads). A run is keyed by its run id on the
// server as well, so an upload repeated after a crash between the two steps
// changes nothing there: no run is lost or doubled.

#include <QString>

class HistoryStore;

struct UploadReport {
    int uploaded = 0;
    QString error; // the first failure; the rest waits for the next upload
};

namespace HistoryUpload {
UploadReport uploadMissing(HistoryStore &local, HistoryStore &server);
}
