#include <d88/sector_map.h>
#include <gtest/gtest.h>

namespace d88 {
namespace {}  // namespace
}  // namespace d88
