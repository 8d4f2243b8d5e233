/*
 * Advancing can leave cell 27 or character 37, which the next check turns back to 1.
 */
#include "run/positions.h"

#include "core/conversions.h"

void positionCheck(std::int32_t &nCellPos, std::int32_t &nCharPos)
{
    // A zero cell resets the character too.
    if (nCellPos == 0) {
        nCellPos = 1;
        nCharPos = 1;
        return;
    }
    if (nCellPos > kCellCount)
        nCellPos = 1;
    if (nCharPos > cTestChars.size())
        nCharPos = 1;
}

void advancePositions(std::int32_t &nCellPos, std::int32_t &nCharPos)
{
    nCellPos = checkedAdd(nCellPos, 1);
    nCharPos = checkedAdd(nCharPos, 1);
}
