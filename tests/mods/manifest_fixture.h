// A valid format-14 manifest.toml that uses every table a feature-style package may carry, and the
// overlay payload it names. Shared by the manifest tests, the manifest fuzz target's seed and the
// benchmark.
#pragma once

#include <string>

namespace mod_fixture {

// The bytes of "data/blob.bin", the file overlay's payload.
inline const std::string k_blob = "overlay payload bytes\n";
// SHA-256 of k_blob.
inline const std::string k_blob_sha256 = "1cf19685512ee507ea1190fd7d5a40391abeb1567534a8199e8d5b6fbd1d317c";

// Sixty-four characters is the length of a SHA-256 written in hex, two digits for each of 32
// bytes. The parentheses matter: braces would select the initializer list and make a string of two
// characters. The three strings use different letters, so a test can tell which field a parsed
// hash came from.
inline const std::string k_disc_sha256(64, 'a');
// Appears twice in the manifest, on the "blob" resource and on the overlay that takes its bytes
// from that resource, so a change here moves both together.
inline const std::string k_blob_resource_sha256(64, 'b');
// Used only by the resource overlay, as its expected_sha256, next to the sha256 it shares with the
// resource.
inline const std::string k_expected_sha256(64, 'c');

// The manifest, with `blob_sha256` as the file overlay's hash.
inline std::string valid_manifest(const std::string& blob_sha256) {
    // The raw string breaks off at each hash and resumes after it, with the TOML quotes inside the
    // literals. Tables refer to each other by id, so renaming a feature, option or resource means
    // changing each reference. Numbers are tied too: resource_offset 200 plus size 800 ends
    // exactly at the blob's size of 1000, and the ordered pair's defaults, low 2 and high 5, are
    // nondecreasing. The defaults also meet the conditions on boost, mode and high, the last as 5
    // >= 3. In the patch with fields, byte 0 and the two bytes from offset 2 stay within the four
    // expected bytes.
    return R"(format_version = 14
id = "kart.tune"
version = "1.2.0-beta"
name = "Kart Tune"
author = "Ann"
description = "Tuning of the karts"
license = "MIT"
source_url = "https://example.org/tune"
resolver = "declarative"
save_compatibility = "isolated"
channel = "experimental"
prepare = "tune-prep"
conflicts = ["kart.other"]

[[author_link]]
name = "Site"
url = "https://example.org"

[[target]]
game_id = "SLUS-00001"
exe_sha256 = "e"
disc_sha256 = ")" + k_disc_sha256 + R"("

[[dependency]]
id = "kart.base"
version = "^1.0.0"

[[dependency]]
id = "kart.lib"

[[feature]]
id = "speed"
name = "Speed"
group = "Driving"
default_enabled = true
quick = true
channel = "stable"
vsync = "off"
status_file = "status/speed.txt"

[[feature]]
id = "view"
name = "View"
hidden = true

[[feature]]
id = "host"
name = "Host tools"

[[option]]
feature = "speed"
id = "boost"
label = "Boost"
type = "boolean"
default = "true"

[[option]]
feature = "speed"
id = "low"
label = "Low"
type = "integer"
min = 0
max = 200
default = 2
slider = true
display_divisor = 10

[[option]]
feature = "speed"
id = "high"
label = "High"
type = "integer"
min = 0
max = 200
step = 5
default = 5
disabled_by = "boost"

[[option]]
feature = "speed"
id = "mode"
label = "Mode"
type = "choice"
default = "b"
choice = [{ value = "a", label = "A" }, { value = "b", label = "B" }]

[[option]]
feature = "speed"
id = "scale"
label = "Scale"
type = "decimal"
min = 0
max = 4
default = "1.5"

[[option]]
feature = "speed"
id = "pair"
label = "Pair"
type = "integer"
min = 0
max = 65535
default = 0

[[option]]
feature = "view"
id = "key"
label = "Key"
group = "Controls"
type = "binding"
default = "key:32,mouse:1"
allow_wheel = true

[[resource]]
feature = "view"
id = "pack"
label = "Pack"
format = "folder"
default = "textures"

[[resource]]
feature = "speed"
id = "blob"
label = "Blob"
format = "file"
size = 1000
sha256 = ")" + k_blob_resource_sha256 + R"("
required = true
when_option = "boost"
when_value = "true"

[[resource]]
feature = "speed"
id = "src"
label = "Source"
input_only = true
shared_source = "donor"
hidden = true

[[resource]]
feature = "host"
id = "log"
label = "Log"

[[constraint]]
feature = "speed"
kind = "ordered_integer"
direction = "nondecreasing"
options = ["low", "high"]

[[constraint]]
feature = "view"
kind = "requires_feature"
requires_feature = "speed"
requires_option = "boost"
requires_value = "true"

[[requirement]]
feature = "speed"
package = "kart.base"
version = ">=1.0.0"
requires_feature = "core"
when = { mode = "b" }

[[patch]]
feature = "speed"
target = "main_exe"
address = 0x80010000
expected = "00 11 22 33"
replace = "44_55_66_77"

[[patch]]
feature = "speed"
target = "main_exe"
address = 0x80010010
expected = "3412083C 78560835"
replace_from = { option = "pair", encoding = "mips_lui_ori_u32" }
order = 7

[[patch]]
feature = "speed"
target = "disc_user"
offset = 4096
expected = "aabbccdd"
fields = [{ offset = 0, replace = "ee" }, { offset = 2, option = "low", encoding = "u16le", addend = 1 }]
when_integer = { option = "high", op = "ge", value = 3 }

[[patch]]
feature = "speed"
target = "disc"
offset = 2352
expected = "01"
replace = "02"
when_option = "boost"
when_value = "true"

[[overlay]]
feature = "speed"
target = "disc_raw"
offset = 23520
file = "data/blob.bin"
sha256 = ")" + blob_sha256 + R"("

[[overlay]]
feature = "speed"
target = "disc_user"
offset = 0
resource = "blob"
resource_offset = 200
size = 800
sha256 = ")" + k_blob_resource_sha256 + R"("
expected_sha256 = ")" + k_expected_sha256 + R"("
when_feature = { package = "kart.base", feature = "core", enabled = false }

[[plugin]]
feature = "view"
id = "view.cam"
netplay = "local_view"

[[plugin]]
feature = "host"
id = "host.rec"
netplay = "host_only"
order = 3
)";
}

} // namespace mod_fixture
