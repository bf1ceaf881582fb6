// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "framewell/framewell_export.h"

class QColor;
class QPalette;
class QString;
class QWidget;

namespace framewell {

// The names of the shell's two widget styles. A derived window names one on
// a widget with set_style; the shell's style sheet on the root window gives
// each its look.
inline constexpr char STYLE_LABEL[] = "App.TLabel";
inline constexpr char STYLE_BUTTON[] = "App.TButton";
// A label the technician must not miss (a pack left without firmware): red,
// bold, and readable on the palette's window colour, light or dark.
inline constexpr char STYLE_WARNING[] = "App.Warning.TLabel";

// The dynamic property that carries a widget's style name.
inline constexpr char STYLE_PROPERTY[] = "appStyle";

// Names the shell style `style` on `widget`.
FRAMEWELL_EXPORT void set_style(QWidget& widget, const char* style);

// The contrast of two colours as the WCAG define it: 1 (none) to 21.
FRAMEWELL_EXPORT double contrast_ratio(const QColor& first, const QColor& second);

// The red of STYLE_WARNING on `palette`'s window colour: the darkest one
// that reads against a light window, a light one against a dark window.
FRAMEWELL_EXPORT QColor warning_colour(const QPalette& palette);

// The look of the shell's styles, worked out from `palette`.
FRAMEWELL_EXPORT QString style_sheet(const QPalette& palette);

// The base window of the application. It dresses the root window it is given
// (title, size, icon, logo, the look of the styles) and keeps it as
// `root`, the parent of every widget a derived window adds. The root window
// is not owned: it must outlive the object's use of it. The styles follow
// the system's palette, light or dark, also when it changes later.
class FRAMEWELL_EXPORT BaseApplication {
public:
    explicit BaseApplication(QWidget* root);
    BaseApplication(const BaseApplication&) = delete;
    BaseApplication& operator=(const BaseApplication&) = delete;
    virtual ~BaseApplication();

    QWidget* root;
};

}  // namespace framewell
