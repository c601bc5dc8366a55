#pragma once
// The images of the chart's scroll, zoom and follow buttons, drawn in code.
#include <QIcon>

namespace Graph {

enum class ButtonImage { Up, Down, ZoomIn, ZoomOut, FollowOn, FollowOff };

QIcon MakeButtonImage(ButtonImage image, int size);

}  // namespace Graph
