// SineFixture: a needle whose angle goes through the x87's fsin over any
// argument, 180 + 90 sin(x). The emulator computes fsin through the host's
// libm and the chip by its own reduction; for large arguments (x = 1e10)
// they differ in the last bits, which gauge-host verify must report.
#include "gauge_frame.h"

double __stdcall SineNeedleValue(ModuleVariable* variable) {
  double s = variable->value;
  asm("fsin" : "+t"(s));
  return 180.0 + 90.0 * s;
}

extern "C" {

char gauge_name[] = "Sine Fixture";
GaugeHeader gauge_header = FrameGaugeHeader(gauge_name, 16);

extern NeedleElement SineNeedle;
ElementHeader* SineFaceChildren[] = {&SineNeedle.head, nullptr};

StaticImageElement SineFace = {
    .head = ElementHead(kStaticImageKind, 1, {0, 0}, {0, 0}, SineFaceChildren, nullptr, 0x1),
    .host_image = {},
};

NeedleElement SineNeedle = NeedleRecord(ElementHead(kNeedleKind, 2, {8, 8}, {1, 1}, nullptr, nullptr, 0x3), 1,
                                        SineNeedleValue, {7, 1}, 0);

StaticImageElement* top_element = &SineFace;

MouseArea SineMouseAreas[] = PLAIN_MOUSE_AREA_LIST(0);
MouseArea* const gauge_mouse_areas = SineMouseAreas;

}  // extern "C"

void BindGaugeVariables() {}
