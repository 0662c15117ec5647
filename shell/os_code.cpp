/*
 * Maps a Windows build number to the engine's small system code by exact match, with no ranges, so
 * a build between two listed ones gets the default.
 */
#include "shell/os_code.h"

namespace kestro {

uint8_t os_code_for_build(int b) {
  switch (b) {
    case 950:
      return 1;
    case 1111:
      return 2;
    case 1212:
      return 3;
    case 1214:
      return 4;
    case 1057:
      return 12;
    case 1381:
      return 13;
    case 1998:
      return 20;
    case 2222:
      return 21;
    case 3000:
      return 30;
    case 2195:
      return 40;
    case 2211:
    case 2223:
    case 2239:
    case 2247:
    case 2250:
    case 2257:
      return 45;
    case 2600:
      return 50;
    case 3790:
      return 60;
    case 5219:
    case 5260:
    case 5270:
    case 5381:
    case 5384:
    case 5536:
    case 5568:
    case 5600:
    case 5743:
      return 65;
    case 6000:
    case 6001:
    case 6002:
      return 70;
    case 6801:
    case 7000:
    case 7100:
    case 7600:
      return 80;
    case 8158:
    case 8250:
    case 8375:
    case 9200:
      return 90;
    case 9374:
    case 9600:
      return 91;
    default:
      // kModernSystemBuild (22631) is unlisted and lands here: 255 passes the above-64 and
      // above-79 tests and stays outside the 1 to 19 that startup refuses.
      return 255;
  }
}

}  // namespace kestro
