// The product and its (fictional) maker as the About and version history dialogs show them;
// change the texts here and nowhere else.
#pragma once

#include "Version.h"

inline constexpr char PRODUCT_NAME[] = "QTX4720";

inline constexpr char MAKER_SHORT_NAME[] = "Loremark";
inline constexpr char MAKER_NAME[] = "Loremark Microsystems GmbH";
inline constexpr char MAKER_SLOGAN[] = "Small capacitances, plainly measured";
inline constexpr char MAKER_ADDRESS[] = "Musterweg 12, 12345 Musterstadt";
inline constexpr char MAKER_PHONE[] = "Phone +49 30 0123456-0";
inline constexpr char MAKER_WEB_HOST[] = "www.loremark.example.com";
// The hyperlink's target, also opened by a click on the logo.
inline constexpr char MAKER_WEB_URL[] = "https://www.loremark.example.com/";
// Shown in the tool tips of the logo and the hyperlink.
inline constexpr char MAKER_PRODUCT_URL[] = "https://www.loremark.example.com/sensors/qtx4720";
