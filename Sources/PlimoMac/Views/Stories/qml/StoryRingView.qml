import QtQuick
import Plimo

// The story ring in the theme's colours.
StoryRing {
    accent: Theme.accent
    online: Theme.online
    seen: Theme.hairlineStrong
}
