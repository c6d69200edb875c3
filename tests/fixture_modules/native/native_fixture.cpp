// Fixture modules for gauge-host verify, one needle gauge built twice.
// SineFixture (NATIVE_FIXTURE_SINE): the needle's angle goes through the
// x87's fsin over any argument, 180 + 90 sin(x). The emulator computes fsin
// through the host's libm and the chip by its own reduction; for large
// arguments (x = 1e10) they differ in the last bits, which verify must report.
// RulesFixture: functions that break the calling convention, each in one
// way. The needle's value function leaves the x87 control word at 0x0F7F
// (both hosts see it); the mouse functions change EBX, ESI or EDI, leave the
// direction flag set, or change MXCSR's rounding bits, which only the native
// runner's checks see.
#include "gauge_frame.h"

#if defined(NATIVE_FIXTURE_SINE)

double __stdcall FixtureNeedleValue(ModuleVariable* variable) {
  double s = variable->value;
  asm("fsin" : "+t"(s));
  return 180.0 + 90.0 * s;
}

#else

double __stdcall FixtureNeedleValue(ModuleVariable* variable) {
  static const uint16_t kExtendedTowardZero = 0x0F7F;
  asm volatile("fldcw %0" : : "m"(kExtendedTowardZero));
  return variable->value;
}

extern "C" {
__attribute__((naked)) uint32_t __stdcall RulesChangesEbx(uint32_t, uint32_t) { asm("movl $1, %ebx\n\tmovl $1, %eax\n\tret $8"); }
__attribute__((naked)) uint32_t __stdcall RulesChangesEsi(uint32_t, uint32_t) { asm("movl $1, %esi\n\tmovl $1, %eax\n\tret $8"); }
__attribute__((naked)) uint32_t __stdcall RulesChangesEdi(uint32_t, uint32_t) { asm("movl $1, %edi\n\tmovl $1, %eax\n\tret $8"); }
__attribute__((naked)) uint32_t __stdcall RulesLeavesDirectionFlag(uint32_t, uint32_t) {
  asm("std\n\tmovl $1, %eax\n\tret $8");
}
// Round toward zero in MXCSR (bits 13 and 14).
__attribute__((naked)) uint32_t __stdcall RulesChangesMxcsr(uint32_t, uint32_t) {
  asm("subl $4, %esp\n\tstmxcsr (%esp)\n\torl $0x6000, (%esp)\n\tldmxcsr (%esp)\n\taddl $4, %esp\n\t"
      "movl $1, %eax\n\tret $8");
}
}  // extern "C"

#endif

extern "C" {

char gauge_name[] = "Native Fixture";
GaugeHeader gauge_header = FrameGaugeHeader(gauge_name, 16);

extern NeedleElement FixtureNeedle;
ElementHeader* FixtureFaceChildren[] = {&FixtureNeedle.head, nullptr};

StaticImageElement FixtureFace = {
    .head = ElementHead(kStaticImageKind, 1, {0, 0}, {0, 0}, FixtureFaceChildren, nullptr, 0x1),
    .host_image = {},
};

NeedleElement FixtureNeedle = NeedleRecord(ElementHead(kNeedleKind, 2, {8, 8}, {1, 1}, nullptr, nullptr, 0x3), 1,
                                           FixtureNeedleValue, {7, 1}, 0);

StaticImageElement* top_element = &FixtureFace;

#if defined(NATIVE_FIXTURE_SINE)
MouseArea FixtureMouseAreas[] = PLAIN_MOUSE_AREA_LIST(0);
#else
MouseArea FixtureMouseAreas[] = {
    PlainMouseArea(kAreaParent),
    ChildMouseArea({0, 0, 4, 4}, 1, 0, RulesChangesEbx),
    ChildMouseArea({4, 0, 4, 4}, 1, 0, RulesChangesEsi),
    ChildMouseArea({8, 0, 4, 4}, 1, 0, RulesChangesEdi),
    ChildMouseArea({0, 4, 4, 4}, 1, 0, RulesLeavesDirectionFlag),
    ChildMouseArea({4, 4, 4, 4}, 1, 0, RulesChangesMxcsr),
    PlainMouseArea(kAreaEndOfParent),
    PlainMouseArea(kAreaEndOfList),
};
#endif
MouseArea* const gauge_mouse_areas = FixtureMouseAreas;

}  // extern "C"

void BindGaugeVariables() {}
