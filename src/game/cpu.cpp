// Processor feature probe.
#include "game/game.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

bool cpu_has_mmx() {
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return (edx & (1u << 23)) != 0; // CPUID.1:EDX bit 23 = MMX
#else
  return false; // MMX is an x86 feature
#endif
}
