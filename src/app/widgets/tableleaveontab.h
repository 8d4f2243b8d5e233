#pragma once
// Tab and Ctrl+Tab (with Shift, backwards) take the keyboard out of a table
// to the next control instead of going round its cells; the arrow keys still
// move within it.

class QAbstractItemView;

void letTabLeaveTable(QAbstractItemView *table);
