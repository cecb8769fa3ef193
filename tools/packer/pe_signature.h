#pragma once
// The Authenticode signature of a Windows program, checked as far as the
// program's own bytes allow, without the signer's certificates: the
// program's certificate table, the structure of the signature in it, the
// digest of the program it signs (recomputed from the file) and the digest
// of that statement in the signed attributes. Whether the signature was
// made by the key of its certificate, and whether anyone trusts that
// certificate, is left to the tools that hold the certificates
// (osslsigncode verify, Windows).

#include <optional>
#include <string>
#include <string_view>

namespace packer {

// What is wrong with the signature of the file; nothing when the file is
// no Windows program, carries no signature, or carries one that holds
// together and signs exactly the file's bytes. Only SHA-256 signatures are
// checked; a signature with another digest is reported as one the packer
// cannot check.
std::optional<std::string> SignatureProblem(std::string_view file);

}  // namespace packer
