#pragma once

// The program's pictures and completion sound, compiled into the library fl_resources under
// fixed paths:
//   :/toolbar/{new,start,pause,delete,folder}-{normal,hover,disabled}.png   43 x 49
//   :/banner/main.png 213 x 40, :/banner/about.png 312 x 56
//   :/state/0.png .. :/state/4.png  15 x 15, index = task state
//   :/howto/howto.jpg 710 x 515
//   :/sound/done.wav  PCM mono 22050 Hz 16-bit, 46124 bytes
//   :/icon/fernlatch.png 256 x 256, :/icon/fernlatch.svg

namespace fl {

// Registers the resources with Qt. Linking fl_resources normally already registers them at
// start-up; call this once from main (before the first window) anyway, so the pictures stay
// available if the library is ever linked in a way that drops unreferenced objects. Calling it
// again does nothing. Needs no QCoreApplication.
void initResources();

}  // namespace fl
