# The outside components' own screens as GTK dialogs, and local pushes as notifications.
vantrel_desktop_part(vantrel_desktop_prompts prompts vantrel_app PkgConfig::GTK3)
