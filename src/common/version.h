#ifndef D88EXTRACT_COMMON_VERSION_H_
#define D88EXTRACT_COMMON_VERSION_H_

namespace d88 {

// The version of the tools, from the project's version in the build.
constexpr const char* kVersion = D88_VERSION;

}  // namespace d88

#endif  // D88EXTRACT_COMMON_VERSION_H_
