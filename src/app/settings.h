#pragma once
// The application's built-in settings: the only configuration the program
// has. Nothing is read from a file or the environment. The maker's addresses
// use a reserved example domain until real ones exist.

namespace lw::settings {

// Window title and the side bar's logo text (brand and product, two lines).
inline constexpr const char* kTitle = "Loamwright - Thiết kế nông trại trên đất dốc";
inline constexpr const char* kLogoText = "LOAMWRIGHT\nQUY HOẠCH ĐẤT DỐC";

// Version check.
inline constexpr const char* CURRENT_VERSION = "7.1.f";
inline constexpr const char* VERSION_URL = "https://loamwright.example.com/LOAMWRIGHT/version.txt";
inline constexpr const char* DOWNLOAD_PAGE = "https://loamwright.example.com/LOAMWRIGHT";

// The outside elevation service: its page returns a tab-separated text file
// (type, latitude, longitude, altitude) for the uploaded sampling points.
inline constexpr const char* kElevationLinkText = "www.gpsvisualizer.com";
inline constexpr const char* kElevationUrl = "https://www.gpsvisualizer.com/elevation";

// Online user guide.
inline constexpr const char* kGuideUrl = "https://loamwright.example.com/LOAMWRIGHT/wiki";

// Support contacts: the text shown and the address opened are separate.
inline constexpr const char* kSupportEmailText = "hotro@loamwright.example.com";
inline constexpr const char* kSupportEmailUrl = "mailto:hotro@loamwright.example.com";
inline constexpr const char* kSupportPhoneText = "0900 000 000";
inline constexpr const char* kSupportMessagingName = "Zalo";
inline constexpr const char* kSupportMessagingUrl = "https://loamwright.example.com/LOAMWRIGHT/ho-tro";

}  // namespace lw::settings
