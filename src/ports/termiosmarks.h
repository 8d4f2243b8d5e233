#pragma once
// Has the terminal flag received bytes with a parity or framing error (and
// breaks) instead of passing them on as data: INPCK and PARMRK on, IGNPAR and
// ISTRIP off; every other setting, the arbitrary rate included, is written
// back as read. false when the terminal refused (not a terminal).
bool markLineErrorsOn(int fd);
