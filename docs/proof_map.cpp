// SPDX-License-Identifier: MIT
// quorv_proof_map: prints the map of a proof file from the wire format's own
// layout (consensus::ProofLayout), so the documentation cannot drift from
// the codec.
//
//   quorv_proof_map svg          the figure, docs/proof-layout.svg
//   quorv_proof_map table        the tables of docs/format.md
//   quorv_proof_map write REPO   writes the figure and the tables' block of
//                                REPO/docs/format.md anew
//   quorv_proof_map check REPO   exit 1 unless the figure and that block are
//                                what this prints
// scripts/proof-map runs the write.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "crypto/dleq/proof_codec.h"

namespace {

using consensus::ProofLayout;
// The section offsets and the total size printed below are read from this layout. The number 252
// and the bytes FC 00 in the texts are typed out and do not follow it, so another entry count
// means editing those strings too.
constexpr ProofLayout kMap = consensus::kProofLayout252;
constexpr std::size_t kN = kMap.ne;

std::string num(std::size_t v) { return std::to_string(v); }

// Joins its pieces (std::string's operator+ on temporaries draws a false
// -Wrestrict from GCC 12 at -O3).
template <class... Ts>
std::string cat(const Ts&... pieces) {
  // The fold appends the pieces from left to right. Each piece must be something
  // std::string::append takes on its own, so numbers go through num() first: cat("@", num(64))
  // gives "@64".
  std::string out;
  (out.append(pieces), ...);
  return out;
}

// Appends text and numbers, a small stand-in for an ostringstream.
struct Out {
  std::string s;
  Out& operator<<(const std::string& t) {
    s.append(t);
    return *this;
  }
  Out& operator<<(const char* t) {
    s.append(t);
    return *this;
  }
  // Operands must be std::size_t or double. A plain int converts equally well to either, which
  // makes the call ambiguous and stops the build.
  Out& operator<<(std::size_t v) {
    s.append(std::to_string(v));
    return *this;
  }
  // %g keeps six significant digits and drops trailing zeros: 960 prints as "960" and 920 / 6 as
  // "153.333". No locale is set in this program, so the decimal separator is a dot, as SVG needs.
  // Since check compares the figure byte for byte, another format here makes the stored figure
  // stale.
  Out& operator<<(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    s.append(buf);
    return *this;
  }
  std::string str() const { return s; }
};

struct Section {
  std::string name;    // what the table and the figure call it
  std::size_t offset;  // in a 252-entry proof
  std::size_t size;
  std::string content;  // what the bytes are
  // Used by the figure only; table() leaves it out.
  std::string colour;
};

// The order of this list is the order of the table's rows and of the figure's row of equal boxes,
// which places them by index. Only the bar to scale places a section by its offset.
std::vector<Section> sections() {
  return {
      {"ne", kMap.ed_count(), ProofLayout::kCount,
       "count of Ed25519 commitments (FC 00 = 252), LE", "#555555"},
      {"ed_commitments", kMap.ed_entry(0), kN * ProofLayout::kEd25519Point,
       cat("252 Ed25519 points, entry i at ", num(kMap.ed_entry(0)), " + ",
           num(ProofLayout::kEd25519Point), "·i"),
       "#4e79a7"},
      {"ns", kMap.secp_count(), ProofLayout::kCount,
       "count of secp256k1 commitments (FC 00), LE", "#555555"},
      {"secp_commitments", kMap.secp_entry(0),
       kN * ProofLayout::kSecp256k1Point,
       cat("252 secp256k1 points (02/03, x BE), entry i at ",
           num(kMap.secp_entry(0)), " + ", num(ProofLayout::kSecp256k1Point),
           "·i"),
       "#f28e2b"},
      {"nr", kMap.ring_count(), ProofLayout::kCount,
       "count of ring signatures (FC 00), LE", "#555555"},
      {"ring_signatures", kMap.ring_entry(0), kN * ProofLayout::kRingSignature,
       cat("252 ring signatures of six scalars, ring i at ",
           num(kMap.ring_entry(0)), " + ", num(ProofLayout::kRingSignature),
           "·i"),
       "#59a14f"},
      {"pok_0", kMap.pok_0(), ProofLayout::kPok0,
       "Ed25519 proof of knowledge: nonce point, then response scalar LE",
       "#b07aa1"},
      {"pok_1", kMap.pok_1(), ProofLayout::kPok1,
       "ECDSA signature: r, then s, each BE", "#e15759"},
  };
}

// A field's offset is not stored: table() and svg() both take it as index times
// ProofLayout::kScalar.
struct RingField {
  const char* name;
  bool ed;  // an Ed25519 scalar (LE) or a secp256k1 one (BE, non-zero)
};
// The order must be that of the bytes in a ring signature, because the index gives the offset.
// With 32-byte scalars ed_response_1, at index 2, is printed at 64; swapping two rows would print
// wrong offsets without any error.
constexpr RingField kRing[] = {
    {"ed_challenge_0", true}, {"secp_challenge_0", false},
    {"ed_response_1", true},  {"secp_response_1", false},
    {"ed_response_0", true},  {"secp_response_0", false},
};

// The text ends in a newline, so that the end marker still starts a line of its own after write()
// has put the table between the markers.
std::string table() {
  Out o;
  o << "| offset | size | field | content |\n|---:|---:|---|---|\n";
  for (const Section& s : sections())
    o << "| " << s.offset << " | " << s.size << " | `" << s.name << "` | "
      << s.content << " |\n";
  // The total stands in the offset column, where a section after the last one would begin.
  o << "| " << kMap.size() << " | | | end of file |\n\n";
  o << "One ring signature (" << ProofLayout::kRingSignature << " bytes):\n\n";
  o << "| offset in the ring | field | encoding |\n|---:|---|---|\n";
  for (std::size_t i = 0; i < std::size(kRing); ++i)
    o << "| " << i * ProofLayout::kScalar << " | `" << kRing[i].name << "` | "
      << (kRing[i].ed ? "Ed25519 scalar, LE" : "secp256k1 scalar, BE, non-zero")
      << " |\n";
  return o.str();
}

// Works character by character, so the ampersand of an inserted entity is not escaped again. Bytes
// of multi-byte characters such as "·" pass through unchanged. Quotes are kept as they are, so the
// result suits element content but not attribute values.
std::string xml_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// Collects the elements in call order, which is also the paint order: a later shape covers an
// earlier one. The opening and closing svg tags are not added here; svg() writes them straight
// into o.
struct Svg {
  Out o;
  // extra goes in verbatim after the last attribute, so it must begin with a space and be
  // well-formed attribute text.
  void rect(double x, double y, double w, double h, const std::string& fill,
            const std::string& extra = "") {
    o << "  <rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << w
      << "\" height=\"" << h << "\" fill=\"" << fill << "\"" << extra << "/>\n";
  }
  // y is the baseline of the text, not its top. Only s is escaped; extra is raw, as in rect.
  void text(double x, double y, const std::string& s,
            const std::string& extra = "") {
    o << "  <text x=\"" << x << "\" y=\"" << y << "\"" << extra << ">"
      << xml_escape(s) << "</text>\n";
  }
  // A thin solid line from a field on the bar to its magnified copy.
  void connector(double x1, double y1, double x2, double y2) {
    o << "  <line x1=\"" << x1 << "\" y1=\"" << y1 << "\" x2=\"" << x2
      << "\" y2=\"" << y2 << "\" stroke=\"#555555\"/>\n";
  }
  void line(double x1, double y1, double x2, double y2) {
    o << "  <line x1=\"" << x1 << "\" y1=\"" << y1 << "\" x2=\"" << x2
      << "\" y2=\"" << y2
      << "\" stroke=\"#888888\" stroke-dasharray=\"3,3\"/>\n";
  }
};

std::string svg() {
  // The bar is 960 - 2 * 20 = 920 units wide and runs from x = 20 to x = 940.
  constexpr double kW = 960, kLeft = 20, kBar = kW - 2 * kLeft;
  // Everything below the bar and its magnified fields moves down by this.
  constexpr double kDy = 56;
  constexpr double kHeight = 560 + kDy;
  Svg s;
  s.o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kW
      << "\" height=\"" << kHeight << "\" viewBox=\"0 0 " << kW << " "
      << kHeight << "\" font-family=\"sans-serif\" "
      << "font-size=\"12\">\n";
  // The background has to come first, or it would paint over what was drawn before it.
  s.rect(0, 0, kW, kHeight, "#ffffff");
  s.text(kLeft, 24,
         cat("A proof file: ", num(kMap.size()),
             " bytes, 252 entries per list (offsets in bytes)"),
         " font-size=\"15\" font-weight=\"bold\"");

  // 1. The whole file to scale, its label above it. The counts and the
  // proofs of knowledge are a few pixels wide at this scale: each is drawn
  // again magnified below the bar, joined to where it lies.
  const double scale = kBar / static_cast<double>(kMap.size());
  const std::vector<Section> secs = sections();
  s.text(kLeft, 46, "the whole file, to scale:", " fill=\"#555555\"");
  for (const Section& sec : secs) {
    const double x = kLeft + scale * static_cast<double>(sec.offset);
    // The floor applies to the width alone; x stays to scale, so each section still starts at its
    // true place.
    const double w = std::max(1.5, scale * static_cast<double>(sec.size));
    s.rect(x, 54, w, 34, sec.colour);
  }
  s.text(kLeft + scale * static_cast<double>(kMap.ed_entry(0)) + 4, 76,
         "ed_commitments", " fill=\"#ffffff\" font-size=\"11\"");
  s.text(kLeft + scale * static_cast<double>(kMap.secp_entry(0)) + 4, 76,
         "secp_commitments", " fill=\"#ffffff\" font-size=\"11\"");
  s.text(kLeft + scale * static_cast<double>(kMap.ring_entry(0)) + 4, 76,
         cat("ring_signatures (252 × ", num(ProofLayout::kRingSignature), ")"),
         " fill=\"#ffffff\"");
  struct Small {
    std::string label;
    std::size_t offset, size;
    std::string colour;
  };
  // Must stay sorted by offset with the two proofs of knowledge last: the loop below hands out
  // room from left to right, and from_end counts back from the end of this array.
  const Small small[] = {
      {"ne", kMap.ed_count(), ProofLayout::kCount, "#555555"},
      {"ns", kMap.secp_count(), ProofLayout::kCount, "#555555"},
      {"nr", kMap.ring_count(), ProofLayout::kCount, "#555555"},
      {"pok_0", kMap.pok_0(), ProofLayout::kPok0, "#b07aa1"},
      {"pok_1", kMap.pok_1(), ProofLayout::kPok1, "#e15759"},
  };
  constexpr double kBox = 74;  // a magnified field's width
  // The magnified boxes sit side by side under their fields; the two
  // proofs of knowledge, 64 bytes each at the very end, end at the margin.
  double next_free = kLeft;
  for (std::size_t i = 0; i < std::size(small); ++i) {
    const Small& f = small[i];
    // The middle of the field on the bar, where its connector starts.
    const double at = kLeft + scale * (static_cast<double>(f.offset) +
                                       static_cast<double>(f.size) / 2);
    const std::size_t from_end = std::size(small) - i;  // 2 for pok_0
    // The box is centred under its field unless that would run into the box before it or past the
    // left margin. For ne, at is barely past 20 and at - 37 lies outside the margin, so x stays 20
    // and the next box may start at 20 + 74 + 4 = 98.
    double x = std::max(next_free, at - kBox / 2);
    // These two are placed from the right margin instead. pok_0 gets x = 940 - 2 * 78 + 4 = 788
    // and ends at 862; pok_1 gets 940 - 78 + 4 = 866 and ends exactly at 940.
    if (f.offset >= kMap.pok_0())
      x = kW - kLeft - static_cast<double>(from_end) * (kBox + 4) + 4;
    next_free = x + kBox + 4;
    // 88 is the bottom edge of the bar (54 + 34) and 106 the top of the magnified box, so these
    // move together with the two rect calls.
    s.connector(at, 88, x + kBox / 2, 106);
    s.rect(x, 106, kBox, 20, f.colour);
    s.text(x + kBox / 2, 120, cat(f.label, ": ", num(f.size), " B"),
           " fill=\"#ffffff\" text-anchor=\"middle\" font-size=\"11\"");
  }
  s.text(kLeft, 142,
         "magnified: the three counts and the proofs of knowledge, too small "
         "to see at scale",
         " fill=\"#555555\" font-size=\"11\"");

  // 2. Every section as a box of its own, with its first offset.
  const double bw = kBar / static_cast<double>(secs.size());
  // Eight sections give slots of 920 / 8 = 115 units. Each box is inset by 2 on both sides, which
  // leaves a gap of 4: box 1 has its slot at 135 and spans 137 to 248.
  for (std::size_t i = 0; i < secs.size(); ++i) {
    const Section& sec = secs[i];
    const double x = kLeft + bw * static_cast<double>(i);
    s.rect(x + 2, kDy + 110, bw - 4, 54, sec.colour);
    s.text(x + bw / 2, kDy + 132, sec.name,
           " fill=\"#ffffff\" text-anchor=\"middle\" font-size=\"11\"");
    s.text(x + bw / 2, kDy + 152, cat(num(sec.size), " B"),
           " fill=\"#ffffff\" text-anchor=\"middle\"");
    s.text(x + 2, kDy + 180, cat("@", num(sec.offset)), " fill=\"#333333\"");
  }
  s.text(kW - kLeft, kDy + 196, cat("end of file @", num(kMap.size())),
         " text-anchor=\"end\"");

  // 3. One ring signature, expanded.
  s.text(
      kLeft, kDy + 218,
      cat("ring signature i, at ", num(kMap.ring_entry(0)), " + ",
          num(ProofLayout::kRingSignature),
          "·i: six scalars, Ed25519 (LE) and secp256k1 (BE, non-zero) in turn"),
      " font-weight=\"bold\"");
  const double rw = kBar / static_cast<double>(std::size(kRing));
  for (std::size_t i = 0; i < std::size(kRing); ++i) {
    const double x = kLeft + rw * static_cast<double>(i);
    // The colours repeat those of ed_commitments and secp_commitments in sections(), so a scalar's
    // curve can be read from its colour.
    s.rect(x + 2, kDy + 230, rw - 4, 40, kRing[i].ed ? "#4e79a7" : "#f28e2b");
    s.text(x + rw / 2, kDy + 255, kRing[i].name,
           " fill=\"#ffffff\" text-anchor=\"middle\"");
    s.text(x + 2, kDy + 286, cat("+", num(i * ProofLayout::kScalar)),
           " fill=\"#333333\"");
  }

  // 4. The proofs of knowledge, expanded.
  s.text(kLeft, kDy + 322, "the proofs of knowledge", " font-weight=\"bold\"");
  // Listed in file order, two parts for each proof; the index picks both the colour and the offset
  // below.
  const char* pok[] = {"pok_0 nonce point", "pok_0 response (LE)",
                       "pok_1 r (BE)", "pok_1 s (BE)"};
  const double pw = kBar / 4;
  for (std::size_t i = 0; i < 4; ++i) {
    const double x = kLeft + pw * static_cast<double>(i);
    s.rect(x + 2, kDy + 334, pw - 4, 40, i < 2 ? "#b07aa1" : "#e15759");
    s.text(x + pw / 2, kDy + 359, pok[i],
           " fill=\"#ffffff\" text-anchor=\"middle\"");
    // Counted from pok_0 alone. This holds as long as pok_1 follows pok_0 directly and each of the
    // four parts is as long as a scalar.
    s.text(x + 2, kDy + 390,
           cat("@", num(kMap.pok_0() + i * ProofLayout::kScalar)),
           " fill=\"#333333\"");
  }

  // 5. How the commitments make the two keys.
  s.text(kLeft, kDy + 428, "how the lists add up to the two public keys",
         " font-weight=\"bold\"");
  // The formulas in this part are fixed text, not derived from the layout. check compares the
  // figure with these strings only, so a change to the commitments has to be carried over by hand.
  s.text(kLeft, kDy + 450,
         "Ed25519 entry i = b_i·2^i·B + r_i·G_p and secp256k1 entry i = "
         "b_i·2^i·G + s_i·H_p, "
         "with b_i bit i of x;");
  // Once the blindings cancel, the sum of b_i·2^i is x itself: for x = 5, bits 0 and 2 are set and
  // the entries add up to (1 + 4)·B.
  s.text(kLeft, kDy + 468,
         "the blindings of each list add up to zero, so Σ ed_commitments = x·B "
         "(the first field "
         "proofcheck prints)");
  s.text(kLeft, kDy + 486,
         "and Σ secp_commitments = x·G (its x and y fields). Ring i shows that "
         "entry i of both "
         "lists hides the same bit,");
  s.text(kLeft, kDy + 504,
         "pok_0 (Schnorr, Keccak-256) and pok_1 (ECDSA over SHA-256 of the "
         "encoded secp256k1 "
         "list) that x is known.");
  s.line(kLeft, kDy + 524, kW - kLeft, kDy + 524);
  s.text(kLeft, kDy + 544,
         "Printed by quorv_proof_map from the codec's own layout; "
         "scripts/proof-map writes it.",
         " fill=\"#555555\" font-size=\"11\"");
  s.o << "</svg>\n";
  return s.o.str();
}

// Appends to out, so callers pass an empty string. On a read error out may already hold part of
// the file, and only the return value tells.
bool read_file(const std::string& path, std::string& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart.
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

constexpr const char* kFormat = "docs/format.md";
constexpr const char* kFigure = "docs/proof-layout.svg";
// Matched byte for byte, with the newline included. Changing this text means changing the marker
// in docs/format.md as well, or write and check no longer find the block.
constexpr const char* kBegin =
    "<!-- quorv_proof_map table: begin (scripts/proof-map writes this block; "
    "the test docs_proof_map compares it) -->\n";
constexpr const char* kEnd = "<!-- quorv_proof_map table: end -->\n";

// Where the generated block of docs/format.md lies: [begin, end) spans the
// text between the two marker lines. False when a marker is missing or out
// of order.
bool find_block(const std::string& doc, std::size_t& begin, std::size_t& end) {
  const std::size_t b = doc.find(kBegin);
  if (b == std::string::npos) return false;
  begin = b + std::char_traits<char>::length(kBegin);
  // The search starts after the begin marker, so an end marker above it does not count. An empty
  // block is valid and gives begin == end.
  end = doc.find(kEnd, begin);
  return end != std::string::npos;
}

bool write_file(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first in the expression so that the file is closed even after a short write. Its
  // result counts because buffered bytes may fail to reach the disk only at this point.
  return std::fclose(f) == 0 && ok;
}

int write(const std::string& repo) {
  std::string doc;
  std::size_t begin = 0, end = 0;
  // Runs before anything is written, so a missing marker leaves both files untouched. A file that
  // cannot be read ends in the same message.
  if (!read_file(cat(repo, "/", kFormat), doc) ||
      !find_block(doc, begin, end)) {
    std::fprintf(stderr, "quorv_proof_map: %s lacks its table markers\n",
                 kFormat);
    return 1;
  }
  // Replaces only the text between the markers; the markers and the rest of the document are
  // written back as read.
  doc.replace(begin, end - begin, table());
  if (!write_file(cat(repo, "/", kFigure), svg()) ||
      !write_file(cat(repo, "/", kFormat), doc)) {
    std::fprintf(stderr, "quorv_proof_map: cannot write into %s/docs\n",
                 repo.c_str());
    return 1;
  }
  return 0;
}

int check(const std::string& repo) {
  int failures = 0;
  std::string figure;
  // A missing or unreadable figure counts as a difference, just like one with other bytes.
  if (!read_file(cat(repo, "/", kFigure), figure) || figure != svg()) {
    std::fprintf(stderr,
                 "quorv_proof_map: %s is not what the layout prints "
                 "(run scripts/proof-map)\n",
                 kFigure);
    // Goes on to the tables instead of returning, so one run reports both stale files.
    ++failures;
  }
  std::string doc;
  std::size_t begin = 0, end = 0;
  if (!read_file(cat(repo, "/", kFormat), doc) ||
      !find_block(doc, begin, end)) {
    std::fprintf(stderr, "quorv_proof_map: %s lacks its table markers\n",
                 kFormat);
    ++failures;
  } else if (doc.compare(begin, end - begin, table()) != 0) {
    std::fprintf(stderr,
                 "quorv_proof_map: the tables of %s are not what the layout "
                 "prints (run scripts/proof-map)\n",
                 kFormat);
    ++failures;
  }
  // Any number of failures becomes status 1, which keeps it apart from the 2 that main returns for
  // wrong usage.
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // fputs returns a negative value on failure, so the comparison yields exit status 1 then and 0
  // otherwise.
  if (mode == "svg") return std::fputs(svg().c_str(), stdout) < 0;
  if (mode == "table") return std::fputs(table().c_str(), stdout) < 0;
  // Without REPO, write and check fall through to the usage message.
  if (mode == "write" && argc > 2) return write(argv[2]);
  if (mode == "check" && argc > 2) return check(argv[2]);
  std::fputs("usage: quorv_proof_map svg | table | write REPO | check REPO\n",
             stderr);
  return 2;
}
