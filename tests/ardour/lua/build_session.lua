-- SPDX-License-Identifier: MIT
-- Builds an Ardour session with one stereo track that holds Veltrim Flanger, selects a factory
-- program and sets parameters through Ardour, reports what Ardour shows of the plug-in, and saves.
-- Arguments: parent folder, session name, sample rate, unique ID (an LV2 plug-in's is its URI),
-- the URI of the preset to load ("" for none), assignments "INDEX=VALUE;INDEX=VALUE" applied
-- after the preset, and the plug-in type as ARDOUR.PluginType names it (LXVST if not given).
-- Each report is one line: "VELTRIM", a key and its fields, separated by tabs.
local parent, name, rate, uid = arg[1], arg[2], tonumber(arg[3]), arg[4]
local preset_uri, assignments = arg[5] or "", arg[6] or ""
local type_name = (arg[7] and arg[7] ~= "") and arg[7] or "LXVST"
local plugin_type = ARDOUR.PluginType[type_name]
assert(plugin_type, "Ardour has no plug-in type " .. type_name)

local function report(...)
    local fields = { "VELTRIM" }
    for _, field in ipairs({ ... }) do fields[#fields + 1] = tostring(field) end
    print(table.concat(fields, "\t"))
end

-- The folder name equals the session name, or the exporter calls the session tainted.
assert(create_session(parent .. "/" .. name, name, rate), "Ardour could not create the session")

local info = nil
for candidate in ARDOUR.LuaAPI.list_plugins():iter() do
    if candidate.type == plugin_type and candidate.unique_id == uid then
        info = candidate
    end
end
assert(info, "Ardour lists no " .. type_name .. " plug-in " .. uid .. " (was it installed?)")
report("info", info.name, info.creator, info.unique_id, info.n_inputs:n_audio(),
    info.n_outputs:n_audio())
report("category", info.category)
for preset in info:get_presets(false):iter() do report("preset", preset.uri, preset.label) end

local track = Session:new_audio_track(2, 2, nil, 1, "Flanger", ARDOUR.PresentationInfo.max_order,
    ARDOUR.TrackMode.Normal, true):front()
-- Ardour connects a new track to the master bus from a thread of its own, which on a loaded
-- machine may not have run before the session is saved: a session saved so plays into nothing.
-- The track's outputs are therefore connected here.
for channel = 0, 1 do
    local output = track:output():audio(channel)
    local master = Session:master_out():input():audio(channel)
    if not output:connected_to(master:name()) then
        assert(output:connect(master:name()) == 0, "Ardour could not connect " .. output:name())
    end
    assert(output:connected_to(master:name()), output:name() .. " is not connected")
end
local processor = ARDOUR.LuaAPI.new_plugin(Session, uid, plugin_type, "")
assert(not processor:isnil(), "Ardour could not instantiate the plug-in")
assert(track:add_processor_by_index(processor, 0, nil, true) == 0, "inserting the plug-in failed")
local plugin = processor:to_insert():plugin(0)
report("instance", plugin:name(), plugin:maker(), plugin:parameter_count())
-- Ardour counts parameters over all ports (an LV2 plug-in's audio and atom ports among them) but
-- sets and gets them by their number among the control ports, inputs and outputs alike; the
-- control inputs are reported by that number.
local controls = {}
for i = 0, plugin:parameter_count() - 1 do
    if plugin:parameter_is_control(i) then
        if plugin:parameter_is_input(i) then
            local n = #controls
            local _, descriptor = plugin:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
            local d = descriptor[2]
            report("parameter", n, d.label)
            report("range", n, string.format("%.9g", d.lower), string.format("%.9g", d.upper),
                d.toggled and 1 or 0)
        end
        controls[#controls + 1] = plugin:parameter_is_input(i)
    end
end

if preset_uri ~= "" then
    local preset = plugin:preset_by_uri(preset_uri)
    assert(preset, "Ardour has no preset " .. preset_uri)
    assert(plugin:load_preset(preset), "Ardour could not load preset " .. preset_uri)
end
for index, value in string.gmatch(assignments, "(%d+)=([^;]+)") do
    assert(ARDOUR.LuaAPI.set_processor_param(processor, tonumber(index), tonumber(value)),
        "Ardour could not set parameter " .. index)
end

-- get_processor_param asks the plug-in (a VST 2 plug-in's getParameter; an LV2 plug-in's port).
for n, input in ipairs(controls) do
    if input then
        report("value", n - 1,
            string.format("%.9g", ARDOUR.LuaAPI.get_processor_param(processor, n - 1, false)))
    end
end
report("ids", track:to_stateful():id():to_s(), processor:to_stateful():id():to_s())
Session:save_state("", false, false, false, false, false)
close_session()
