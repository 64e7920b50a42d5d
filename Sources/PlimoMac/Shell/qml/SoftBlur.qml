import QtQuick

// A blurred copy of another item, for soft shadows, glows and frosted
// backdrops. Qt Quick here has no blur effect and no shader tools, so the
// blur is made from what every scene graph backend can do: the source is
// rendered into a few small textures (one texel about three quarters of the
// radius), each sampled at a different sub-texel phase, and the textures
// are scaled back up with smooth sampling and laid over each other with
// weights that average them. One texture alone shows its texel grid; the
// four phases hide it. (Layers of layers would blur more evenly, but the
// software backend the snapshots use draws only one level.)
//
// Give it the size and place of the source; the blur spreads `radius` past
// each edge. The source may be hidden (visible: false): a shadow's shape is
// usually a hidden rectangle of the shadow's colour. Use `alpha`, not
// `opacity`, for the strength: opacity would apply to every layer on its
// own. Nothing is rendered while the blur is not visible.
Item {
    id: root

    property Item source: null
    property real radius: 8
    // The opacity of the blurred picture as a whole.
    property real alpha: 1
    // 1 for a single layer (cheapest, a little blocky), 4 for the smooth one.
    property int layers: 4

    width: source ? source.width : 0
    height: source ? source.height : 0

    readonly property real texel: Math.max(1, radius * 0.75)
    readonly property real spreadWidth: width + 2 * radius
    readonly property real spreadHeight: height + 2 * radius
    // The phases, in texels: the corners of a half-texel square.
    readonly property var phases: layers >= 4 ? [[0, 0], [0.5, 0.5], [0.5, 0], [0, 0.5]] : [[0.25, 0.25]]

    Repeater {
        model: root.visible && root.source && root.width > 0 && root.height > 0 ? root.phases.length : 0

        ShaderEffectSource {
            required property int index
            readonly property var phase: root.phases[index]
            readonly property int count: root.phases.length

            x: -root.radius
            y: -root.radius
            width: root.spreadWidth
            height: root.spreadHeight
            sourceItem: root.source
            sourceRect: Qt.rect(-root.radius + (phase[0] - 0.25) * root.texel,
                                -root.radius + (phase[1] - 0.25) * root.texel,
                                root.spreadWidth, root.spreadHeight)
            textureSize: Qt.size(Math.max(1, Math.ceil(root.spreadWidth / root.texel)),
                                 Math.max(1, Math.ceil(root.spreadHeight / root.texel)))
            smooth: true
            // Each layer drawn over the ones before it with the weight that
            // leaves all of them an equal share of `alpha`: for n layers the
            // top one at alpha/n, the one below it at (alpha/n)/(1 - alpha/n),
            // and so on; with alpha 1 the bottom one is opaque.
            opacity: {
                const share = root.alpha / count;
                const above = count - 1 - index;
                return Math.min(1, share / Math.max(1e-6, 1 - above * share));
            }
        }
    }
}
