# The engine's UI painted with Cairo and Pango, and clicks handed to the engine's raycast.
vantrel_desktop_part(vantrel_desktop_ui ui vantrel_engine PkgConfig::GTK3)
