// A panel layout file: the panel's size, an optional background picture,
// the gauge modules placed on it and the host variables' first values.
//
//   {"size": [1024, 768], "background": "panel.png",
//    "gauges": [{"module": "Ostrel_Airspeed.gau", "x": 40, "y": 60},
//               {"module": "Tavoran_Landing.gau", "x": 360, "y": 40, "width": 300}],
//    "set": {"335": 2}}
//
// "background": "transparent" draws nothing under the gauges (a panel to lay
// over a video). Paths are relative to the layout file. Reading checks the file's own
// form; what needs the modules (do they load, where do they land, which
// variables do they read) is checked when the panel opens (see Panel).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gauge {

// The largest side of a panel or of a gauge placed on one, in pixels.
inline constexpr int kMaxPanelSide = 8192;
// The most gauges a panel holds (each is an emulated machine of its own).
inline constexpr size_t kMaxPanelGauges = 32;

struct PanelGaugeEntry {
  std::string module;  // as the layout names it
  std::string path;    // found from the layout's folder
  int x = 0, y = 0;    // its top-left corner on the panel
  std::optional<int> width;  // scaled to this width, keeping its aspect; else its own size
};

struct PanelLayout {
  std::string file;  // as given, for messages
  int width = 0, height = 0;
  std::string background;  // a path, or empty for the plain dark panel
  bool transparent = false;  // "background": "transparent": nothing under the gauges
  std::vector<PanelGaugeEntry> gauges;  // in drawing order: later ones over earlier ones
  std::map<int32_t, double> set;
};

// Reads a layout from its text; `file` names it in messages and its folder
// is where relative paths start. Throws HostError with one line: the file,
// the entry ("gauges[1] (Tavoran_Landing.gau)") and the reason.
PanelLayout ParsePanelLayout(std::string_view text, const std::string& file);
PanelLayout ReadPanelLayout(const std::string& file);

// The height of a gauge whose face is `face_width` x `face_height` shown
// `width` pixels wide: following the face's aspect, at least one pixel.
int HeightAtWidth(int width, int face_width, int face_height);

// "FILE: gauges[1] (Tavoran_Landing.gau)": how messages name an entry.
std::string EntryName(const PanelLayout& layout, size_t index);

}  // namespace gauge
