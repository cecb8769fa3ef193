/*
 * Checks a Windows program's Authenticode signature against the program's own bytes. LayoutOf
 * finds the checksum, the certificate directory entry and the certificate table from the PE
 * headers. FirstSignature walks that table and picks the first signature entry. ReadSignature
 * walks the signature's DER, with one Der reader per nesting level, and pulls out the signed
 * program digest, the signed statement and its messageDigest attribute. SignatureProblem
 * recomputes both digests and compares them. Structural faults anywhere on this path are thrown as
 * Damaged and turned into a message only in SignatureProblem, so the exception never leaves this
 * file.
 */
#include "pe_signature.h"

#include "formats/little_endian.h"
#include "sha256.h"
#include "windows_program.h"

#include <stdexcept>

namespace packer {
namespace {

using formats::le::ReadU16;
using formats::le::ReadU32;

// A fault of the signature, with its description.
class Damaged : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Bytes = std::string_view;

const unsigned char* U(Bytes b) { return reinterpret_cast<const unsigned char*>(b.data()); }

// Object identifiers, as their DER contents.
const Bytes kSignedDataOid("\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02", 9);           // 1.2.840.113549.1.7.2
const Bytes kIndirectDataOid("\x2B\x06\x01\x04\x01\x82\x37\x02\x01\x04", 10);    // 1.3.6.1.4.1.311.2.1.4
const Bytes kMessageDigestOid("\x2A\x86\x48\x86\xF7\x0D\x01\x09\x04", 9);        // 1.2.840.113549.1.9.4
const Bytes kSha256Oid("\x60\x86\x48\x01\x65\x03\x04\x02\x01", 9);               // 2.16.840.1.101.3.4.2.1

enum Tag : unsigned {
    kInteger = 0x02,
    kOctetString = 0x04,
    kOid = 0x06,
    kSequence = 0x30,
    kSet = 0x31,
    kContext0 = 0xA0,
};

struct Element {
    unsigned tag = 0;
    Bytes content;
};

// Reads the DER elements of one level, in order.
class Der {
public:
    // what names the part being read in every error message. It is kept as a pointer, so it must
    // outlive the reader; every caller here passes a string literal.
    Der(Bytes bytes, const char* what) : bytes_(bytes), what_(what) {}

    // A reader is done only when its position lands exactly on the end, and Next never moves past
    // it.
    bool AtEnd() const { return pos_ == bytes_.size(); }
    Bytes Rest() const { return bytes_.substr(pos_); }
    // Returns 0 at the end, which no tag used here equals, so the loops that peek stop there.
    unsigned PeekTag() const { return AtEnd() ? 0 : static_cast<unsigned char>(bytes_[pos_]); }

    // Reads one tag-length-value element and moves past it. In the short form, a length byte below
    // 0x80 is the length itself. In the long form, its low seven bits count the big-endian length
    // bytes that follow, at most four: 0x82 0x01 0x00 gives 256 with a 4-byte header. High tag
    // numbers and indefinite lengths are refused, and the content must fit in what is left of this
    // level.
    Element Next() {
        const std::size_t left = bytes_.size() - pos_;
        if (left < 2) throw Damaged(std::string(what_) + " ends early");
        const unsigned char* p = U(bytes_) + pos_;
        Element e;
        e.tag = p[0];
        if ((e.tag & 0x1F) == 0x1F) throw Damaged(std::string(what_) + ": unexpected tag");
        std::size_t length = p[1];
        std::size_t header = 2;
        if (length == 0x80) throw Damaged(std::string(what_) + ": indefinite length (not DER)");
        if (length > 0x80) {
            const std::size_t count = length & 0x7F;
            if (count > 4 || left < 2 + count) throw Damaged(std::string(what_) + ": bad length");
            length = 0;
            for (std::size_t i = 0; i < count; ++i) length = length << 8 | p[2 + i];
            header += count;
        }
        // left - header cannot underflow: left >= 2 covers the short form and left >= 2 + count
        // covers the long form.
        if (length > left - header) throw Damaged(std::string(what_) + " runs past its end");
        e.content = bytes_.substr(pos_ + header, length);
        pos_ += header + length;
        return e;
    }

    // Like Next, but the whole tag byte must match, class and constructed bit included.
    Element Expect(unsigned tag) {
        Element e = Next();
        if (e.tag != tag) throw Damaged(std::string(what_) + ": unexpected element");
        return e;
    }

private:
    Bytes bytes_;
    const char* what_;
    std::size_t pos_ = 0;
};

// Where a program's parts are, from its headers; nothing for a file that is
// no PE program.
struct PeLayout {
    std::size_t checksum = 0;          // offset of the 4-byte checksum field
    std::size_t certificateEntry = 0;  // offset of the certificate table's 8-byte directory entry
    std::uint32_t tableOffset = 0;     // the certificate table, a file offset
    std::uint32_t tableSize = 0;
};

// Only works out offsets. A file whose magic is neither PE32 nor PE32+, or whose optional header
// is too short to hold the directory count, gives nothing.
std::optional<PeLayout> LayoutOf(Bytes file) {
    const unsigned char* p = U(file);
    const auto headers = ReadPeHeaders(file);
    if (!headers) return std::nullopt;
    const std::size_t optional = headers->optional;
    const std::size_t optionalSize = headers->optionalSize;
    const std::uint16_t magic = headers->magic;
    std::size_t counts;
    // counts is the offset, within the optional header, of the 32-bit count of data directories;
    // the 8-byte directories follow it.
    if (magic == 0x10B) counts = 92;        // PE32
    else if (magic == 0x20B) counts = 108;  // PE32+
    else return std::nullopt;
    if (optionalSize < counts + 4 || file.size() < optional + counts + 4) return std::nullopt;
    const std::uint32_t directories = ReadU32(p + optional + counts);
    PeLayout layout;
    layout.checksum = optional + 64;
    // The certificate table is directory 4, counting from 0, so four 8-byte entries are skipped.
    layout.certificateEntry = optional + counts + 4 + 4 * 8;
    // With fewer than five directories, or a header or file too short for the fifth, the layout
    // keeps its checksum offset but sets certificateEntry to 0, which SignatureProblem reads as an
    // unsigned file.
    if (directories < 5 || optionalSize < counts + 4 + 5 * 8 || file.size() < layout.certificateEntry + 8) {
        layout.certificateEntry = 0;  // no certificate table possible
        return layout;
    }
    layout.tableOffset = ReadU32(p + layout.certificateEntry);
    layout.tableSize = ReadU32(p + layout.certificateEntry + 4);
    return layout;
}

// The Authenticode digest: the file up to its certificate table, without the
// checksum and the certificate table's directory entry.
std::string AuthenticodeSha256(Bytes file, const PeLayout& layout) {
    // Hashes three ranges: up to the checksum, from after the checksum to the certificate entry,
    // and from after that entry to the table. Nothing past the table is hashed because
    // FirstSignature has already required the table to end the file. FirstSignature must run
    // first, since its check that tableOffset >= certificateEntry + 8 keeps the last length from
    // wrapping around.
    Sha256 h;
    h.Update(file.data(), layout.checksum);
    h.Update(file.data() + layout.checksum + 4, layout.certificateEntry - layout.checksum - 4);
    h.Update(file.data() + layout.certificateEntry + 8, layout.tableOffset - layout.certificateEntry - 8);
    return h.Finish();
}

// The first signature of the certificate table (the one Windows checks).
Bytes FirstSignature(Bytes file, const PeLayout& layout) {
    // A zero offset or a zero size here means a half-filled entry, because SignatureProblem has
    // already returned when both are zero.
    if (layout.tableSize == 0 || layout.tableOffset == 0) throw Damaged("the certificate table's entry is damaged");
    if (layout.tableOffset % 8 != 0) throw Damaged("the certificate table is not aligned to 8 bytes");
    if (layout.tableOffset < layout.certificateEntry + 8 || layout.tableOffset > file.size() ||
        layout.tableSize > file.size() - layout.tableOffset)
        throw Damaged("the certificate table lies outside the file");
    if (layout.tableOffset + std::size_t(layout.tableSize) != file.size())
        throw Damaged("data follow the certificate table");
    Bytes first;
    // Walks every entry, not just the first, so a malformed later entry still fails the check.
    // Each entry is an 8-byte header of length, revision and type, followed by its data; only the
    // data of the first type-2 entry is kept.
    for (std::size_t at = layout.tableOffset; at < file.size();) {
        const std::size_t left = file.size() - at;
        if (left < 8) throw Damaged("the certificate table ends inside an entry");
        const std::uint32_t length = ReadU32(U(file) + at);
        const std::uint16_t revision = ReadU16(U(file) + at + 4);
        const std::uint16_t type = ReadU16(U(file) + at + 6);
        if (length < 8 || length > left) throw Damaged("a certificate table entry has a bad length");
        if (revision != 0x0200) throw Damaged("a certificate table entry has an unknown revision");
        if (type == 2 && first.empty()) first = file.substr(at + 8, length - 8);
        // Entries start on 8-byte boundaries, so a length of 1234 moves on by 1240. Padding that
        // would run past the file simply ends the loop.
        at += (std::size_t(length) + 7) / 8 * 8;
    }
    if (first.empty()) throw Damaged("the certificate table holds no signature");
    return first;
}

// The digests a PKCS#7 signature holds: of the program (with its
// algorithm), of the signed statement, and the statement itself.
struct SignedDigests {
    Bytes algorithm;
    Bytes programDigest;
    Bytes statement;        // the contents of SpcIndirectDataContent
    Bytes signerAlgorithm;
    Bytes statementDigest;  // the messageDigest signed attribute
};

// Follows the CMS SignedData layout down to the first signer: version, digest algorithms,
// encapsulated content, optional certificates and CRLs, then signer infos. Elements that are not
// needed are read only to step past them. Every Bytes returned points into pkcs7, which must
// outlive the result.
SignedDigests ReadSignature(Bytes pkcs7) {
    Der outer(pkcs7, "the signature");
    const Element contentInfo = outer.Expect(kSequence);
    // The entry's length is rounded up to 8 bytes: zeros at most follow.
    if (outer.Rest().find_first_not_of('\0') != Bytes::npos) throw Damaged("data follow the signature");
    Der info(contentInfo.content, "the signature");
    if (info.Expect(kOid).content != kSignedDataOid) throw Damaged("the signature is no signed data");
    Der wrapped(info.Expect(kContext0).content, "the signed data");
    Der signedData(wrapped.Expect(kSequence).content, "the signed data");
    signedData.Expect(kInteger);
    signedData.Expect(kSet);
    Der encapsulated(signedData.Expect(kSequence).content, "the signed content");
    if (encapsulated.Expect(kOid).content != kIndirectDataOid) throw Damaged("the signed content is no program digest");
    Der explicitContent(encapsulated.Expect(kContext0).content, "the signed content");

    SignedDigests d;
    // statement is the sequence's content without its tag and length. Sha256::Of is later run over
    // exactly these bytes and compared with the messageDigest attribute.
    d.statement = explicitContent.Expect(kSequence).content;
    Der statement(d.statement, "the signed content");
    // The statement's first sequence is skipped; the second holds the algorithm and the program
    // digest.
    statement.Expect(kSequence);
    Der digestInfo(statement.Expect(kSequence).content, "the program digest");
    Der algorithm(digestInfo.Expect(kSequence).content, "the program digest");
    d.algorithm = algorithm.Expect(kOid).content;
    d.programDigest = digestInfo.Expect(kOctetString).content;

    while (signedData.PeekTag() == kContext0 || signedData.PeekTag() == 0xA1) signedData.Next();
    Der signers(signedData.Expect(kSet).content, "the signer information");
    Der signer(signers.Expect(kSequence).content, "the signer information");
    signer.Expect(kInteger);
    signer.Next();  // the signer's certificate
    Der signerAlgorithm(signer.Expect(kSequence).content, "the signer information");
    d.signerAlgorithm = signerAlgorithm.Expect(kOid).content;
    Der attributes(signer.Expect(kContext0).content, "the signed attributes");
    // Every attribute is parsed for its structure. If messageDigest appears more than once, the
    // last one wins, and only the first value in its set is read.
    while (!attributes.AtEnd()) {
        Der attribute(attributes.Expect(kSequence).content, "the signed attributes");
        const Bytes type = attribute.Expect(kOid).content;
        Der values(attribute.Expect(kSet).content, "the signed attributes");
        if (type == kMessageDigestOid) d.statementDigest = values.Expect(kOctetString).content;
    }
    // An empty digest counts as missing, so an empty octet string is refused too.
    if (d.statementDigest.empty()) throw Damaged("the signed attributes hold no digest");
    return d;
}

}  // namespace

std::optional<std::string> SignatureProblem(std::string_view file) {
    const std::optional<PeLayout> layout = LayoutOf(file);
    // No PE layout, no certificate directory entry, or an entry of all zeros means the file is not
    // a program or is unsigned, and neither counts as a problem.
    if (!layout || layout->certificateEntry == 0 || (layout->tableOffset == 0 && layout->tableSize == 0))
        return std::nullopt;
    try {
        const SignedDigests d = ReadSignature(FirstSignature(file, *layout));
        // Both the program digest and the signer's digest must be SHA-256, because that is the
        // only digest computed here.
        if (d.algorithm != kSha256Oid || d.signerAlgorithm != kSha256Oid)
            return "signed with a digest other than SHA-256, which the packer cannot check";
        // Compares the raw 32 bytes, so a digest of any other length never matches.
        if (d.programDigest != AuthenticodeSha256(file, *layout))
            return "the program's bytes differ from those signed (the signed digest does not match)";
        if (d.statementDigest != Sha256::Of(d.statement.data(), d.statement.size()))
            return "the signed digest differs from the one in the signed attributes";
        return std::nullopt;
    } catch (const Damaged& e) {
        return std::string("damaged signature: ") + e.what();
    }
}

}  // namespace packer
