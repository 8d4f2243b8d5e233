#pragma once
// The measurements. Each part runs in a process of its own (a fresh heap and
// CPU account), with the far end of the test line in a further process, and
// returns its figures as JSON.

#include "benchoptions.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class EchoPeerProcess;

// Exchange rate and CPU per exchange: the bare loop and the tool, both modes.
QJsonObject runRatePart(const BenchOptions &options, const QString &slavePath, EchoPeerProcess &peer);
// Time-out spans against a silent peer.
QJsonObject runTimeoutPart(const BenchOptions &options, const QString &slavePath, EchoPeerProcess &peer);
// CPU while stopped and while polling a silent pump.
QJsonObject runIdlePart(const BenchOptions &options, const QString &slavePath, EchoPeerProcess &peer);
// Resident memory over a long single-character run and an hour of pump polling.
QJsonObject runMemoryPart(const BenchOptions &options, const QString &slavePath, EchoPeerProcess &peer);
// One start-up: the program's own steps up to the first idle moment of its
// event loop, timed on the monotonic clock. Needs no peer.
int runStartupProbe(int &argc, char **argv, const BenchOptions &options);
// The wire lane: the tool on zqx-sim --wire against the wire's limit, the bare
// loop and the pyserial script, per baud rate; USB latencies; the drawing of
// a received block.
QJsonObject runWirePart(const BenchOptions &options);
// Its rows of the table; `where` says the platform (" on Xvfb (xcb)" or empty).
QJsonArray wireRows(const QJsonObject &wire, const QString &where);
