#pragma once

#include "framewell/framewell_export.h"

class QWidget;

namespace framewell {

// The names of the shell's two widget styles. A derived window names one on
// a widget with set_style; the shell's style sheet on the root window gives
// each its look.
inline constexpr char STYLE_LABEL[] = "App.TLabel";
inline constexpr char STYLE_BUTTON[] = "App.TButton";

// The dynamic property that carries a widget's style name.
inline constexpr char STYLE_PROPERTY[] = "appStyle";

// Names the shell style `style` on `widget`.
FRAMEWELL_EXPORT void set_style(QWidget& widget, const char* style);

// The base window of the application. It dresses the root window it is given
// (title, size, icon, logo, the look of the two styles) and keeps it as
// `root`, the parent of every widget a derived window adds. The root window
// is not owned: it must outlive the object's use of it.
class FRAMEWELL_EXPORT BaseApplication {
public:
    explicit BaseApplication(QWidget* root);
    BaseApplication(const BaseApplication&) = delete;
    BaseApplication& operator=(const BaseApplication&) = delete;
    virtual ~BaseApplication();

    QWidget* root;
};

}  // namespace framewell
