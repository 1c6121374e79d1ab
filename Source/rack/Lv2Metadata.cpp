/*
 * Reads what installed LV2 plug-ins declare about their control inputs and keeps it for the life
 * of the process. The first request gathers the bundle folders, gives them to lilv as its search
 * path and loads all the metadata there. Each plug-in's ports are then read when its URI is first
 * asked for, and the result is cached as plain values that hold no lilv nodes. The single world
 * and its cache are shared by all callers without a lock, so calls must stay on the message
 * thread.
 */
#include "rack/Lv2Metadata.h"

#include "platform/Paths.h"
#include "rack/PluginLibrary.h"

#include <juce_events/juce_events.h>

// The lilv that JUCE's LV2 hosting compiles into every target; see docs/architecture.md.
#include <lilv/lilv.h>

#include <algorithm>

namespace
{
/** A node lilv hands over, freed when it goes. */
struct OwnedNode
{
    // Takes ownership of the node. Null is allowed, since lilv_node_free ignores it, so a failed
    // lookup can be wrapped without a check.
    explicit OwnedNode (LilvNode* n) : node (n) {}
    ~OwnedNode() { lilv_node_free (node); }
    // A copy would free the same node twice.
    OwnedNode (const OwnedNode&) = delete;
    OwnedNode& operator= (const OwnedNode&) = delete;
    LilvNode* node = nullptr;
};

juce::String textOf (const LilvNode* node)
{
    // Makes a String of its own, so the text outlives the node it came from.
    return node != nullptr ? juce::String::fromUTF8 (lilv_node_as_string (node)) : juce::String();
}

/** The folders whose bundles are read: those the host names in LV2_PATH, the
    format's own locations, from which JUCE loads the rack's plug-ins whatever
    LV2_PATH says (hosts narrow it to their own needs), and those the plug-in
    library is told to scan. */
juce::String bundleFolders()
{
    juce::StringArray folders;
    folders.addTokens (juce::SystemStats::getEnvironmentVariable ("LV2_PATH", {}), ":", "");

    const juce::SharedResourcePointer<PluginLibrary> library;
    for (auto* format : library->getFormatManager().getFormats())
    {
        if (format->getName() != "LV2")
            continue;
        const auto defaults = format->getDefaultLocationsToSearch();
        // The default folders are added even if the configured search path leaves them out.
        for (const auto& searched : { defaults, Paths::pluginSearchPath (format->getName(), defaults) })
            for (int i = 0; i < searched.getNumPaths(); ++i)
                folders.add (searched[i].getFullPathName());
    }

    // Blank entries go first, so an unset LV2_PATH leaves no empty folder in the joined path. The
    // first of several equal folders keeps its place; the comparison respects case.
    folders.trim();
    folders.removeEmptyStrings();
    folders.removeDuplicates (false);
    return folders.joinIntoString (":");
}

/** The world of the installed bundles' metadata and what was read from it. */
class World
{
public:
    World()
    {
        world = lilv_world_new();
        const OwnedNode folders { lilv_new_string (world, bundleFolders().toRawUTF8()) };
        // Must be set before lilv_world_load_all, which takes its folders from this option.
        lilv_world_set_option (world, LILV_OPTION_LV2_PATH, folders.node);
        lilv_world_load_all (world);
    }

    ~World() { lilv_world_free (world); }

    std::shared_ptr<const Lv2Metadata::Controls> controlsOf (const juce::String& uri)
    {
        if (const auto known = cache.find (uri); known != cache.end())
            return known->second;
        // A URI that is not installed is cached too, as an empty map, so the result is never null
        // and the search is not repeated.
        auto controls = std::make_shared<const Lv2Metadata::Controls> (read (uri));
        cache.emplace (uri, controls);
        return controls;
    }

private:
    LilvNode* uriNode (const char* prefix, const char* name) const
    {
        // The caller owns the new node and has to free it; read wraps each one in an OwnedNode.
        return lilv_new_uri (world, (juce::String (prefix) + name).toRawUTF8());
    }

    Lv2Metadata::Controls read (const juce::String& uri) const
    {
        Lv2Metadata::Controls controls;
        const OwnedNode pluginUri { lilv_new_uri (world, uri.toRawUTF8()) };
        // The plug-in and the collection it comes from belong to the world, so neither is freed
        // here.
        const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri.node);
        if (plugin == nullptr)
            return controls;

        constexpr auto core = "http://lv2plug.in/ns/lv2core#";
        constexpr auto props = "http://lv2plug.in/ns/ext/port-props#";
        constexpr auto rdfs = "http://www.w3.org/2000/01/rdf-schema#";
        // Built once, ahead of the loop, because the same nodes are compared with each port.
        const OwnedNode controlPort { uriNode (core, "ControlPort") }, inputPort { uriNode (core, "InputPort") },
            toggled { uriNode (core, "toggled") }, integer { uriNode (core, "integer") },
            enumeration { uriNode (core, "enumeration") }, logarithmic { uriNode (props, "logarithmic") },
            unit { uriNode (Lv2Metadata::unitsPrefix, "unit") }, symbol { uriNode (Lv2Metadata::unitsPrefix, "symbol") },
            render { uriNode (Lv2Metadata::unitsPrefix, "render") }, label { uriNode (rdfs, "label") };

        const auto ports = lilv_plugin_get_num_ports (plugin);
        for (uint32_t i = 0; i < ports; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            // A port must be both: this drops audio ports as well as control outputs such as
            // meters.
            if (! lilv_port_is_a (plugin, port, controlPort.node) || ! lilv_port_is_a (plugin, port, inputPort.node))
                continue;

            Lv2Metadata::Control c;
            c.toggled = lilv_port_has_property (plugin, port, toggled.node);
            c.integer = lilv_port_has_property (plugin, port, integer.node);
            c.enumeration = lilv_port_has_property (plugin, port, enumeration.node);
            c.logarithmic = lilv_port_has_property (plugin, port, logarithmic.node);

            LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
            // Hands over nodes that must be freed below, and leaves null for a value the port does
            // not state. A missing minimum or maximum then keeps the default of 0 or 1.
            lilv_port_get_range (plugin, port, &defaultValue, &minimum, &maximum);
            if (minimum != nullptr)
                c.minimum = lilv_node_as_float (minimum);
            if (maximum != nullptr)
                c.maximum = lilv_node_as_float (maximum);
            lilv_node_free (defaultValue);
            lilv_node_free (minimum);
            lilv_node_free (maximum);

            if (const OwnedNode declared { lilv_port_get (plugin, port, unit.node) }; declared.node != nullptr)
            {
                // A unit described in place is a blank node without a URI. Its unitUri stays
                // empty, and the three texts below identify it instead.
                if (lilv_node_is_uri (declared.node))
                    c.unitUri = juce::String::fromUTF8 (lilv_node_as_uri (declared.node));

                // A unit of the plug-in's own is described where it is declared.
                const auto describe = [&] (const OwnedNode& predicate)
                {
                    // The null object asks for whatever value the predicate has. The text is
                    // copied into the return value before found is freed; a missing property gives
                    // an empty text.
                    const OwnedNode found { lilv_world_get (world, declared.node, predicate.node, nullptr) };
                    return textOf (found.node);
                };
                c.unitSymbol = describe (symbol);
                c.unitRender = describe (render);
                c.unitLabel = describe (label);
            }

            if (auto* points = lilv_port_get_scale_points (plugin, port))
            {
                LILV_FOREACH (scale_points, it, points)
                {
                    const auto* point = lilv_scale_points_get (points, it);
                    const auto* value = lilv_scale_point_get_value (point);
                    // Points whose value is not a number cannot be placed on the control's range
                    // and are skipped.
                    if (lilv_node_is_float (value) || lilv_node_is_int (value))
                        c.scalePoints.emplace_back (textOf (lilv_scale_point_get_label (point)),
                                                    lilv_node_as_float (value));
                }
                // Labels and values belong to this collection, so they are copied out before it
                // goes and are not freed one by one.
                lilv_scale_points_free (points);
                // Stable, so points with equal values keep the order in which lilv gave them.
                std::stable_sort (c.scalePoints.begin(), c.scalePoints.end(),
                                  [] (const auto& a, const auto& b) { return a.second < b.second; });
            }

            // The identifier JUCE gives the port's parameter.
            controls.emplace ("sym:" + textOf (lilv_port_get_symbol (plugin, port)), std::move (c));
        }
        return controls;
    }

    LilvWorld* world = nullptr;
    std::map<juce::String, std::shared_ptr<const Lv2Metadata::Controls>> cache;

    // The destructor frees the world, so a copy would free it a second time.
    JUCE_DECLARE_NON_COPYABLE (World)
};
} // namespace

std::shared_ptr<const Lv2Metadata::Controls> Lv2Metadata::forPlugin (const juce::String& uri)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Loading every bundle's metadata takes a while: once per process, and only when asked.
    static World world;
    // The folders are not read again, so a plug-in installed after the first call stays unknown
    // until the process restarts.
    return world.controlsOf (uri);
}
