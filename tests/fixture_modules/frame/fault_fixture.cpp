// The faults a gauge developer meets, one small module each, for the host's
// messages about them: a face and one needle reading variable 59 (a g-load),
// built once per fault. Each is what a slip in a real gauge would give.
// DivideFixture: the needle's function divides by the whole part of its
//   input: integer divide by zero below 1.
// NanFixture: NaN from 2 on (0/0), +infinity at -1 and below (1/0).
// LoopFixture: from 1 on, a loop that never ends.
// UnendedFixture: the face's children array lacks its terminating null; the
//   word after it is other data.
// FacelessFixture: the face names bitmap 1, which the module does not carry.
// CountFixture: a calibration count of 2 with a null table.
// StrayCallbackFixture: the needle's value callback is an address outside the module.
#include "gauge_frame.h"

namespace {

volatile uint32_t spin_count;
volatile double zero = 0;

}  // namespace

double __stdcall FaultNeedleValue(ModuleVariable* variable) {
  const double g = variable->value;
#if defined(FAULT_DIVIDE)
  const volatile int32_t whole = int32_t(g);
  return 360 / whole;
#elif defined(FAULT_NAN)
  if (g >= 2) return zero / zero;
  if (g <= -1) return 1 / zero;
#elif defined(FAULT_LOOP)
  while (g >= 1) spin_count = spin_count + 1;
#endif
  return 45 * g;
}

extern "C" {

char gauge_name[] = "Fault Fixture";
GaugeHeader gauge_header = FrameGaugeHeader(gauge_name, 16);

extern NeedleElement FaultNeedle;
#if defined(FAULT_UNENDED)
// The array and what the linker happens to put after it, held together so
// that the word after the array is known.
struct {
  ElementHeader* children[1];
  float gain;
} FaultFaceChildren = {{&FaultNeedle.head}, 1.0f};
#define FAULT_CHILDREN FaultFaceChildren.children
#else
ElementHeader* FaultFaceChildren[] = {&FaultNeedle.head, nullptr};
#define FAULT_CHILDREN FaultFaceChildren
#endif

StaticImageElement FaultFace = {
    .head = ElementHead(kStaticImageKind, 1, {0, 0}, {0, 0}, FAULT_CHILDREN, nullptr, 0x1),
    .host_image = {},
};

#if defined(FAULT_STRAY_CALLBACK)
#define FAULT_CALLBACK reinterpret_cast<ValueCallback>(0x1000)
#else
#define FAULT_CALLBACK FaultNeedleValue
#endif
#if defined(FAULT_COUNT)
#define FAULT_COUNT_ARGS , nullptr, 2
#else
#define FAULT_COUNT_ARGS
#endif
NeedleElement FaultNeedle = NeedleRecord(ElementHead(kNeedleKind, 2, {8, 8}, {1, 1}, nullptr, nullptr, 0x3), 59,
                                         FAULT_CALLBACK, {7, 1}, 0 FAULT_COUNT_ARGS);

StaticImageElement* top_element = &FaultFace;

MouseArea FaultMouseAreas[] = PLAIN_MOUSE_AREA_LIST(0);
MouseArea* const gauge_mouse_areas = FaultMouseAreas;

}  // extern "C"

void BindGaugeVariables() {}
