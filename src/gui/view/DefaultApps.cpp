#include "gui/view/DefaultApps.h"

#include <gio/gio.h>

namespace morvia {

bool hasDefaultApplication(const std::string& mimeType)
{
    if (mimeType.empty())
        return false;
    // On Linux GIO's content types are MIME types.
    GAppInfo* app = g_app_info_get_default_for_type(mimeType.c_str(), FALSE);
    if (!app)
        return false;
    g_object_unref(app);
    return true;
}

} // namespace morvia
