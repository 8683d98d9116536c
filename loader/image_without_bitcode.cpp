// qtrell reads ELF and PE/COFF files only, never LLVM bitcode. LLVM's
// Object library still refers to its bitcode reader from code shared by
// every object file class (SymbolicFile.cpp), and linking that reader
// brings in LLVM's IR library: half a megabyte of code and twenty static
// initialisers (command-line options) that every run of qtrell would pay
// for at start-up. These two definitions take the reader's place; the
// linker then leaves it out (and says so loudly, as a duplicate, if
// anything else ever needs it).
//
// Neither is reached: ObjectFile::createObjectFile turns bitcode down
// itself, and only the symbolic-file functions that qtrell does not call
// would look for bitcode.
#include <llvm/Object/IRObjectFile.h>

namespace llvm::object {

Expected<MemoryBufferRef> IRObjectFile::findBitcodeInObject(const ObjectFile& /*object*/) {
  return errorCodeToError(object_error::invalid_file_type);
}

Expected<std::unique_ptr<IRObjectFile>> IRObjectFile::create(MemoryBufferRef /*object*/, LLVMContext& /*context*/) {
  return errorCodeToError(object_error::invalid_file_type);
}

}  // namespace llvm::object
