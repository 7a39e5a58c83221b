// Puts every character of its arguments that the display's keyboard map lacks onto a key of its
// own: keymap_bind TEXT... The keys stay bound while the display has clients (the server starts
// afresh when its last client leaves).
//
// xdotool types such a character by binding it to a spare key for the moment of the key press and
// unbinding it right after; a program that reads the changed map late (a loaded machine) sees the
// key unbound and loses the character. Bound beforehand, the characters are typed like any other.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

namespace {

// The code points of UTF-8 text; an invalid byte is skipped.
std::vector<char32_t> CodePoints(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) {
      ++i;
      continue;
    }
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

// The keysym X gives a character: Latin-1 as itself, the rest as 0x01000000 + its code point.
xcb_keysym_t KeysymOf(char32_t c) { return c < 0x100 ? c : 0x01000000u | c; }

}  // namespace

int main(int argc, char** argv) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    std::fprintf(stderr, "keymap_bind: no display\n");
    return 1;
  }
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const xcb_keycode_t first = setup->min_keycode;
  const int count = setup->max_keycode - first + 1;
  std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> map(
      xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, first, static_cast<std::uint8_t>(count)),
                                     nullptr),
      &std::free);
  if (!map) {
    std::fprintf(stderr, "keymap_bind: no keyboard map\n");
    return 1;
  }
  const int perKey = map->keysyms_per_keycode;
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(map.get());

  std::set<xcb_keysym_t> present;
  std::vector<xcb_keycode_t> spare;
  for (int key = 0; key < count; ++key) {
    bool empty = true;
    for (int level = 0; level < perKey; ++level) {
      const xcb_keysym_t s = keysyms[key * perKey + level];
      if (s != 0) {
        empty = false;
        present.insert(s);
      }
    }
    if (empty) spare.push_back(static_cast<xcb_keycode_t>(first + key));
  }
  // The highest first, as xdotool takes its spare keys; the lowest code has no key name.
  std::reverse(spare.begin(), spare.end());

  std::size_t used = 0;
  for (int i = 1; i < argc; ++i) {
    for (const char32_t c : CodePoints(argv[i])) {
      const xcb_keysym_t keysym = KeysymOf(c);
      if (c < 0x80 || present.count(keysym)) continue;
      if (used == spare.size()) {
        std::fprintf(stderr, "keymap_bind: no spare key left\n");
        return 1;
      }
      // The same symbol on every level, so that no modifier state changes what the key types.
      const std::vector<xcb_keysym_t> levels(static_cast<std::size_t>(perKey), keysym);
      const xcb_keycode_t key = spare[used++];
      std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
          xcb_request_check(connection, xcb_change_keyboard_mapping_checked(connection, 1, key,
                                                                            static_cast<std::uint8_t>(perKey), levels.data())),
          &std::free);
      if (error) {
        std::fprintf(stderr, "keymap_bind: the server refused key %d (error %d)\n", key, error->error_code);
        return 1;
      }
      present.insert(keysym);
    }
  }
  const bool failed = xcb_connection_has_error(connection) != 0;
  xcb_disconnect(connection);
  return failed ? 1 : 0;
}
