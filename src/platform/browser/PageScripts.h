#pragma once

#include <QString>

namespace fl {

// Expressions the hidden browser evaluates in its page's main world, each returning a value
// that can be sent back by value. They reach the main document and every frame of the same
// origin, with the open shadow trees inside them; frames of other origins are out of reach.

// Mutes every video and audio element, asks it to load all of its data and to play; a
// refusal to play is swallowed. Returns how many elements were asked.
QString playbackScript();

// Picks the largest visible player element, scrolls it into view and returns the centre of
// its visible part in the top viewport's CSS pixels as {x, y}; null when there is none.
// Players, in order of what makes them one:
// - a video element;
// - an element whose id or one of whose class names speaks of a player or a video, or of a
//   play button ("play", "play-btn", "big-play-button"), unless the same name speaks of a
//   list, a thumbnail, a title, comments and the like; and never taller than twice the
//   viewport, which is a page section rather than a player;
// - a button or an element with role=button whose centre lies over a video element.
// Elements smaller than 16 CSS pixels either way, hidden, or fully transparent do not count.
QString largestPlayerScript();

// {status, errorPage}: the HTTP status of the document (0 when it has none, for instance
// about:blank) and whether the browser replaced it with its own error page.
QString documentStatusScript();

}  // namespace fl
