/*
 * Answers whether the system looks dark by asking two sources in order. The desktop portal comes
 * first, over the session bus, and its answer, dark or light, is final. A missing bus, a failed
 * call or a value without a preference gives nullopt and moves on to GTK's settings; without those
 * the answer is light.
 */
#include "platform/dark_mode.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>

namespace oz::platform {

namespace {

// Only ask the portal when a session bus is there: without one GLib would try to start one.
bool session_bus_present() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

std::optional<bool> portal_prefers_dark() {
  if (!session_bus_present()) return std::nullopt;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return std::nullopt;
  }
  // The 500 is a limit in milliseconds: the call blocks its thread, and a silent portal is given
  // up after half a second.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
      "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 500, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return std::nullopt;
  }
  GVariant* value = g_variant_get_child_value(reply, 0);
  std::optional<bool> dark = dark_from_portal_value(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return dark;
}

}  // namespace

std::optional<bool> dark_from_portal_value(GVariant* value) {
  // Takes a reference of its own, so the loop can drop each layer while the caller's value stays
  // valid.
  GVariant* v = g_variant_ref(value);
  // Older portals wrap the value twice.
  while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  std::optional<bool> dark;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) {
    guint32 scheme = g_variant_get_uint32(v);
    if (scheme == 1) dark = true;
    if (scheme == 2) dark = false;
  }
  g_variant_unref(v);
  return dark;
}

bool dark_from_gtk(bool prefer_dark, const std::string& theme_name) {
  if (prefer_dark) return true;
  const std::string suffix = "-dark";
  // A name shorter than the suffix would make the subtraction below wrap round. "Adwaita-Dark"
  // gives the tail "-Dark", which is lowered to "-dark" and counts as dark.
  if (theme_name.size() < suffix.size()) return false;
  std::string tail = theme_name.substr(theme_name.size() - suffix.size());
  for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
  return tail == suffix;
}

bool system_prefers_dark() {
  if (auto dark = portal_prefers_dark()) return *dark;
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  // The theme name comes back as a copy that has to be freed here.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
  bool dark = dark_from_gtk(prefer_dark, theme ? theme : "");
  g_free(theme);
  return dark;
}

}  // namespace oz::platform
