/*
 * Supplies embedded_files() with a fixed table of two tiny compressed assets; the last number in
 * each row is the unpacked length, 3 for the style sheet and 8 for the page.
 */
#include "embedded_assets.hpp"

namespace host {
namespace {
// zlib streams of "<p>x</p>" and "a{}".
const unsigned char index_z[] = {0x78, 0xda, 0xb3, 0x29, 0xb0, 0xab, 0xb0, 0xd1,
                                 0x2f, 0xb0, 0x03, 0x00, 0x0b, 0x5f, 0x02, 0x7c};
const unsigned char css_z[] = {0x78, 0xda, 0x4b, 0xac, 0xae, 0x05, 0x00, 0x02, 0x99, 0x01, 0x5a};
const EmbeddedFile table[] = {
    {"/assets/app.css", css_z, sizeof css_z, 3},
    {"/index.html", index_z, sizeof index_z, 8},
};
}  // namespace
std::span<const EmbeddedFile> embedded_files() { return table; }
}  // namespace host
