#pragma once
// C linkage and symbol export for the stand-in libraries.
#ifdef _WIN32
#define TARVO_SIM_EXPORT extern "C" __declspec(dllexport)
#else
#define TARVO_SIM_EXPORT extern "C" __attribute__((visibility("default")))
#endif
