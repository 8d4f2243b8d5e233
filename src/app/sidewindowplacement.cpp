#include "app/sidewindowplacement.h"

#include <algorithm>
#include <array>
#include <optional>

namespace {

// Space left between the two windows where the room allows it.
constexpr int kGap = 8;

enum class Side { Right, Left, Below, Above };

// The part of the available area on one side of `obstacle`.
QRect roomBeside(const QRect &available, const QRect &obstacle, Side side)
{
    QRect room = available;
    switch (side) {
    case Side::Right:
        room.setLeft(obstacle.right() + 1);
        break;
    case Side::Left:
        room.setRight(obstacle.left() - 1);
        break;
    case Side::Below:
        room.setTop(obstacle.bottom() + 1);
        break;
    case Side::Above:
        room.setBottom(obstacle.top() - 1);
        break;
    }
    return room.intersected(available);
}

struct Candidate {
    QRect frame;
    bool wholeSize = false;
};

// The frame as large as wanted but no larger than the room, next to the
// obstacle, lined up with the main window along the other axis.
std::optional<Candidate> fitInto(const QRect &room, const QRect &mainFrame, Side side, QSize wanted, QSize smallest)
{
    if (!room.isValid() || room.width() < smallest.width() || room.height() < smallest.height())
        return std::nullopt;
    const QSize size = wanted.boundedTo(room.size());
    const auto clamp = [](int v, int low, int high) { return std::max(low, std::min(v, high)); };
    QPoint at;
    const int slackX = room.width() - size.width(), slackY = room.height() - size.height();
    switch (side) {
    case Side::Right:
        at.setX(room.left() + std::min(kGap, slackX));
        at.setY(clamp(mainFrame.top(), room.top(), room.bottom() + 1 - size.height()));
        break;
    case Side::Left:
        at.setX(room.right() + 1 - size.width() - std::min(kGap, slackX));
        at.setY(clamp(mainFrame.top(), room.top(), room.bottom() + 1 - size.height()));
        break;
    case Side::Below:
        at.setY(room.top() + std::min(kGap, slackY));
        at.setX(clamp(mainFrame.left(), room.left(), room.right() + 1 - size.width()));
        break;
    case Side::Above:
        at.setY(room.bottom() + 1 - size.height() - std::min(kGap, slackY));
        at.setX(clamp(mainFrame.left(), room.left(), room.right() + 1 - size.width()));
        break;
    }
    return Candidate{QRect(at, size), size == wanted};
}

} // namespace

QRect SideWindowPlacement::frame() const
{
    const auto grown = [this](QSize s) {
        return QSize(s.width() + frameMargins.left() + frameMargins.right(),
                     s.height() + frameMargins.top() + frameMargins.bottom());
    };
    // Never larger than the screen, whatever the contents would like.
    const QSize wanted = grown(preferred).boundedTo(available.size());
    const QSize least = grown(smallest).boundedTo(wanted);

    // Off the whole main window first, then off the controls only. On each
    // level beside comes before below; a later side wins only where it takes
    // the whole size and the earlier one does not.
    static constexpr std::array<Side, 4> kSides{Side::Right, Side::Left, Side::Below, Side::Above};
    for (const QRect &obstacle : {mainFrame, keepClear}) {
        if (!obstacle.isValid())
            continue;
        std::optional<Candidate> chosen;
        for (Side side : kSides) {
            const std::optional<Candidate> c =
                fitInto(roomBeside(available, obstacle, side), mainFrame, side, wanted, least);
            if (c && (!chosen || (c->wholeSize && !chosen->wholeSize)))
                chosen = c;
        }
        if (chosen)
            return chosen->frame;
    }
    // No room anywhere: as large as wanted, centred on the screen.
    QRect frame(QPoint(), wanted);
    frame.moveCenter(available.center());
    frame.moveTopLeft(QPoint(std::max(available.left(), frame.left()), std::max(available.top(), frame.top())));
    return frame;
}
