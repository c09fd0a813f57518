// On 32-bit Windows a host pushes the arguments and calls each export with the
// convention the export list gives it. A stdcall function must remove exactly its
// argument bytes on return and a cdecl one none: a function built with the other
// convention corrupts the host's stack. The compiler cannot see such a mismatch
// through a function pointer, so a small routine calls every export as raw bytes on
// the stack and measures what the callee removed.
#if defined(_WIN32) && defined(__i386__)

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../tools/host_calls.h"
#include "library_fixture.h"

namespace boundary {
namespace {

struct ProbeResult {
  int32_t removed;        // bytes the callee took off the stack
  int32_t int_result;     // eax
  double double_result;   // st(0), popped when the callee returns a double
  uint16_t fpu_before;    // x87 status word before the call
  uint16_t fpu_after;     // ... and after the result was taken
};
static_assert(offsetof(ProbeResult, int_result) == 4 && offsetof(ProbeResult, double_result) == 8 &&
                  offsetof(ProbeResult, fpu_before) == 16 && offsetof(ProbeResult, fpu_after) == 18,
              "the offsets used by the routine below");

}  // namespace
}  // namespace boundary

// probe_call(fn, args, nbytes, returns_int, out): copies nbytes of arguments onto a
// 16-byte aligned stack, calls fn, records how far the stack pointer moved and the
// result. A double comes back in x87 st(0) and is popped exactly once; an int comes
// back in eax and the x87 stack is not touched, so it is never popped empty.
extern "C" void __cdecl boundary_probe_call(void* fn, const void* args, uint32_t nbytes, int32_t returns_int,
                                            boundary::ProbeResult* out);
asm(R"(
  .text
  .globl _boundary_probe_call
  .def _boundary_probe_call; .scl 2; .type 32; .endef
_boundary_probe_call:
  pushl %ebp
  movl  %esp, %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  movl  24(%ebp), %edi
  fnclex
  fnstsw 16(%edi)
  movl  16(%ebp), %ecx
  subl  %ecx, %esp
  andl  $-16, %esp
  movl  %esp, %edi
  movl  12(%ebp), %esi
  cld
  rep movsb
  movl  %esp, %ebx
  call  *8(%ebp)
  movl  %esp, %ecx
  subl  %ebx, %ecx
  movl  24(%ebp), %edi
  movl  %ecx, 0(%edi)
  movl  %eax, 4(%edi)
  cmpl  $0, 20(%ebp)
  jne   1f
  fstpl 8(%edi)
1:
  fnstsw 18(%edi)
  leal  -12(%ebp), %esp
  popl  %edi
  popl  %esi
  popl  %ebx
  popl  %ebp
  ret
)");

namespace boundary {
namespace {

// The arguments as a 32-bit host lays them out: 8 bytes per double, 4 per address,
// the first argument at the lowest address.
class ArgumentBlock {
 public:
  void add_double(double d) { append(&d, sizeof d); }
  void add_address(const void* p) { append(&p, sizeof p); }
  const unsigned char* data() const { return bytes_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }

 private:
  void append(const void* p, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  std::vector<unsigned char> bytes_;
};

ProbeResult probe(void* fn, const ArgumentBlock& args, bool returns_int) {
  ProbeResult r{-1, 0, 0.0, 0, 0};
  boundary_probe_call(fn, args.data(), args.size(), returns_int ? 1 : 0, &r);
  return r;
}

constexpr uint16_t X87_STACK_FAULT = 0x0040;
int x87_top(uint16_t status) { return (status >> 11) & 7; }

using CallingConventionTest = LibraryTest;

TEST_F(CallingConventionTest, ProbeSeesKnownResults) {
  // The routine itself, on calls whose results are known on a fresh load.
  ArgumentBlock none, minus_half, minus_two_and_a_half;
  minus_half.add_double(-0.5);
  minus_two_and_a_half.add_double(-2.5);
  ProbeResult r = probe(address("absolute_value"), minus_two_and_a_half, false);
  EXPECT_EQ(r.removed, 0);
  EXPECT_TRUE(same_bits(r.double_result, 2.5));
  r = probe(address("begin_replace_model"), minus_half, false);  // no models: refused
  EXPECT_EQ(r.removed, 8);
  EXPECT_TRUE(same_bits(r.double_result, -1.0));
  r = probe(address("get_rotations_enable"), none, false);
  EXPECT_EQ(r.removed, 0);
  EXPECT_TRUE(same_bits(r.double_result, 1.0));
  r = probe(address("begin_define_model@0"), none, false);
  EXPECT_EQ(r.removed, 0);
  EXPECT_TRUE(same_bits(r.double_result, 0.0));
}

TEST_F(CallingConventionTest, EveryExportRemovesWhatItsConventionSays) {
  // Harmless arguments: zeros (so arrays are read for nothing), and scratch vectors for addresses. On a fresh load
  // model number 0 names no model, so the queries refuse it.
  size_t count = 0;
  const host_calls::ExportInfo* table = host_calls::exports(&count);
  ASSERT_GT(count, 0u);
  double scratch[8][3] = {};
  int32_t flag = 0;
  for (size_t k = 0; k < count; ++k) {
    const host_calls::ExportInfo& e = table[k];
    ArgumentBlock args;
    int vectors = 0;
    for (const char* p = e.kinds; *p; ++p) {
      if (*p == 'd') args.add_double(0.0);
      else if (*p == 'v' || *p == 'a') args.add_address(scratch[vectors++ % 8]);  // arrays: counts of 0
      else args.add_address(&flag);
    }
    ASSERT_EQ(static_cast<int>(args.size()), e.arg_bytes) << e.name;
    std::vector<std::string> names = {e.name};
    if (e.stdcall) names.push_back(std::string(e.name) + "@" + std::to_string(e.arg_bytes));
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      void* fn = address(name.c_str());
      ASSERT_NE(fn, nullptr);
      const ProbeResult r = probe(fn, args, e.returns_int);
      EXPECT_EQ(r.removed, e.stdcall ? e.arg_bytes : 0)
          << (e.stdcall ? "a stdcall export" : "a cdecl export") << " removed " << r.removed << " bytes";
      // The x87 stack is as it was: a double was returned on it and popped once.
      EXPECT_EQ(x87_top(r.fpu_after), x87_top(r.fpu_before));
      EXPECT_EQ(r.fpu_after & X87_STACK_FAULT, 0);
    }
  }
}

// The hand-written interface table (tests/support/abi.txt): every name a host may call,
// its convention and its argument bytes, independent of the export list.
struct AbiRow {
  std::string name;
  bool stdcall;
  int bytes;
};

std::vector<AbiRow> read_abi_table() {
  std::vector<AbiRow> rows;
  std::ifstream in(COLLIDE3D_ABI_TABLE);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    AbiRow r;
    std::string convention;
    if (!(words >> r.name) || r.name[0] == '#') continue;
    if (!(words >> convention >> r.bytes)) {
      ADD_FAILURE() << "bad line in the interface table: " << line;
      continue;
    }
    r.stdcall = convention == "stdcall";
    rows.push_back(r);
  }
  return rows;
}

TEST_F(CallingConventionTest, EveryNameOfTheInterfaceTableRemovesItsBytes) {
  // The bytes come from the table; the export list only says which of them are addresses.
  const std::vector<AbiRow> rows = read_abi_table();
  ASSERT_EQ(rows.size(), 69u) << "cannot read " << COLLIDE3D_ABI_TABLE;
  double scratch[8][3] = {};
  int32_t flag = 0;
  for (const AbiRow& row : rows) {
    SCOPED_TRACE(row.name);
    const host_calls::ExportInfo* e = host_calls::find_export(row.name.substr(0, row.name.find('@')));
    ASSERT_NE(e, nullptr) << "not in the export list";
    ArgumentBlock args;
    int vectors = 0;
    for (const char* p = e->kinds; *p; ++p) {
      if (*p == 'd') args.add_double(0.0);
      else if (*p == 'v' || *p == 'a') args.add_address(scratch[vectors++ % 8]);  // arrays: counts of 0
      else args.add_address(&flag);
    }
    ASSERT_EQ(static_cast<int>(args.size()), row.bytes) << "the export list's arguments differ from the table's bytes";
    void* fn = address(row.name.c_str());
    ASSERT_NE(fn, nullptr);
    const ProbeResult r = probe(fn, args, e->returns_int);
    EXPECT_EQ(r.removed, row.stdcall ? row.bytes : 0)
        << "the table says " << (row.stdcall ? "stdcall" : "cdecl") << "; the function removed " << r.removed << " bytes";
  }
}

}  // namespace
}  // namespace boundary

#endif
