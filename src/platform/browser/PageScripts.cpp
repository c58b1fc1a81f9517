/*
 * Builds the page expressions declared in PageScripts.h. wrapped joins a prelude and a body inside
 * an arrow function that is called at once, so the body's top-level return becomes the value of
 * the whole expression. kScriptableRoots defines scriptableRoots, which the playback and
 * largest-player bodies loop over; the document-status body does not need it and gets an empty
 * prelude. Each call builds a fresh QString from these constant UTF-16 arrays.
 */
#include "platform/browser/PageScripts.h"

namespace fl {

namespace {

// Defines scriptableRoots(): the documents of the page that this one may script, and the
// open shadow roots in them. A frame of another origin throws on access and is left out.
constexpr char16_t kScriptableRoots[] =
    uR"js(
const scriptableRoots = () => {
  const roots = [];
  const addTree = (root) => {
    roots.push(root);
    for (const element of root.querySelectorAll('*'))
      if (element.shadowRoot) addTree(element.shadowRoot);
  };
  const addWindow = (win) => {
    let doc = null;
    try { doc = win.document; } catch (e) { return; }
    if (!doc) return;
    addTree(doc);
    for (let i = 0; i < win.frames.length; ++i) addWindow(win.frames[i]);
  };
  addWindow(window);
  return roots;
};
)js";

// play() may return a promise that is rejected when playback is refused; the empty catch keeps
// that from becoming an unhandled rejection, and the try covers a synchronous throw. asked counts
// every element, whether or not it started.
constexpr char16_t kPlayback[] =
    uR"js(
let asked = 0;
for (const root of scriptableRoots()) {
  for (const media of root.querySelectorAll('video, audio')) {
    media.muted = true;
    media.preload = 'auto';
    try {
      const started = media.play();
      if (started && started.catch) started.catch(() => {});
    } catch (e) {}
    ++asked;
  }
}
return asked;
)js";

// consider keeps only a strictly larger area, so among equal areas the first found wins. Example:
// a 640x360 video (230400) beats a 300x300 button (90000). The returned point is the centre of the
// box clipped to the viewport: left -100 and right 500 in a 1280-wide view clip to 0 and 500,
// giving x 250. topBox adds each frame's offset, border and padding, because getBoundingClientRect
// is relative to the element's own frame.
constexpr char16_t kLargestPlayer[] =
    uR"js(
const kSmallest = 16;
const viewWidth = window.innerWidth;
const viewHeight = window.innerHeight;
const playerName = /player|video|(^|[-_])play($|[-_]|btn|button|icon)/i;
const otherName = /list|thumb|title|desc|info|related|recommend|comment|card|item|link|nav|menu|footer|header/i;
const namesPlayer = (element) =>
  [element.id, ...(element.classList || [])].some(
    (name) => name && playerName.test(name) && !otherName.test(name));
const shown = (element) => !element.checkVisibility || element.checkVisibility({
  opacityProperty: true, visibilityProperty: true, checkOpacity: true, checkVisibilityCSS: true});
const centreInside = (box, area) => {
  const x = box.left + box.width / 2, y = box.top + box.height / 2;
  return x >= area.left && x <= area.right && y >= area.top && y <= area.bottom;
};
// The element's box in the top viewport: each frame on the way adds its content offset.
const topBox = (element) => {
  const box = element.getBoundingClientRect();
  let x = box.left, y = box.top;
  for (let win = element.ownerDocument.defaultView; win && win !== window; win = win.parent) {
    const frame = win.frameElement;
    if (!frame) break;
    const frameBox = frame.getBoundingClientRect();
    const style = frame.ownerDocument.defaultView.getComputedStyle(frame);
    x += frameBox.left + frame.clientLeft + parseFloat(style.paddingLeft);
    y += frameBox.top + frame.clientTop + parseFloat(style.paddingTop);
  }
  return {left: x, top: y, right: x + box.width, bottom: y + box.height};
};

let best = null, bestArea = 0;
const consider = (element, box) => {
  const area = box.width * box.height;
  if (area <= bestArea || box.width < kSmallest || box.height < kSmallest || !shown(element))
    return;
  best = element;
  bestArea = area;
};
for (const root of scriptableRoots()) {
  const videoBoxes = [...root.querySelectorAll('video')].filter(shown).map(
    (video) => video.getBoundingClientRect());
  for (const element of root.querySelectorAll('*')) {
    const tag = element.localName;
    if (tag === 'html' || tag === 'body') continue;
    const box = element.getBoundingClientRect();
    if (tag === 'video') {
      consider(element, box);
    } else if (namesPlayer(element)) {
      if (box.height <= 2 * viewHeight) consider(element, box);
    } else if (tag === 'button' || element.getAttribute('role') === 'button') {
      if (videoBoxes.some((area) => centreInside(box, area))) consider(element, box);
    }
  }
}
if (!best) return null;
best.scrollIntoView({block: 'center', inline: 'center', behavior: 'instant'});
const box = topBox(best);
const left = Math.max(box.left, 0), right = Math.min(box.right, viewWidth);
const top = Math.max(box.top, 0), bottom = Math.min(box.bottom, viewHeight);
if (right <= left || bottom <= top) return null;
return {x: (left + right) / 2, y: (top + bottom) / 2};
)js";

// The navigation timing entry gives the document's status; with no entry the status is 0. A
// chrome-error: protocol marks the browser's own error page.
constexpr char16_t kDocumentStatus[] =
    uR"js(
const entry = performance.getEntriesByType('navigation')[0];
return {status: entry ? entry.responseStatus : 0, errorPage: location.protocol === 'chrome-error:'};
)js";

// One expression from a function body, so that its names stay out of the page's globals.
QString wrapped(const char16_t* prelude, const char16_t* body) {
    // Example: wrapped(u"", body) yields "(() => {" + body + "})()".
    return QStringLiteral("(() => {") + QString::fromUtf16(prelude) + QString::fromUtf16(body) +
           QStringLiteral("})()");
}

}  // namespace

QString playbackScript() { return wrapped(kScriptableRoots, kPlayback); }

QString largestPlayerScript() { return wrapped(kScriptableRoots, kLargestPlayer); }

// An empty prelude, because the status check needs no scriptableRoots.
QString documentStatusScript() { return wrapped(u"", kDocumentStatus); }

}  // namespace fl
