-- SPDX-License-Identifier: MIT
-- Builds an Ardour session with one stereo track that holds Veltrim Flanger, selects a factory
-- program and sets parameters through Ardour, reports what Ardour shows of the plug-in, and saves.
-- Arguments: parent folder, session name, sample rate, unique ID, program (-1 for none),
-- assignments "INDEX=VALUE;INDEX=VALUE" applied after the program.
-- Each report is one line: "VELTRIM", a key and its fields, separated by tabs.
local parent, name, rate, uid = arg[1], arg[2], tonumber(arg[3]), arg[4]
local program, assignments = tonumber(arg[5]), arg[6] or ""

local function report(...)
    local fields = { "VELTRIM" }
    for _, field in ipairs({ ... }) do fields[#fields + 1] = tostring(field) end
    print(table.concat(fields, "\t"))
end

-- The folder name equals the session name, or the exporter calls the session tainted.
assert(create_session(parent .. "/" .. name, name, rate), "Ardour could not create the session")

local info = nil
for candidate in ARDOUR.LuaAPI.list_plugins():iter() do
    if candidate.type == ARDOUR.PluginType.LXVST and candidate.unique_id == uid then
        info = candidate
    end
end
assert(info, "Ardour lists no Linux VST with unique ID " .. uid .. " (was it scanned?)")
report("info", info.name, info.creator, info.unique_id, info.n_inputs:n_audio(),
    info.n_outputs:n_audio())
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
local processor = ARDOUR.LuaAPI.new_plugin(Session, uid, ARDOUR.PluginType.LXVST, "")
assert(not processor:isnil(), "Ardour could not instantiate the plug-in")
assert(track:add_processor_by_index(processor, 0, nil, true) == 0, "inserting the plug-in failed")
local plugin = processor:to_insert():plugin(0)
report("instance", plugin:name(), plugin:maker(), plugin:parameter_count())
for i = 0, plugin:parameter_count() - 1 do
    local _, descriptor = plugin:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
    report("parameter", i, descriptor[2].label)
end

if program >= 0 then
    -- Ardour shows a VST program as a factory preset "VST:<unique ID>:<four-digit index>".
    local uri = string.format("VST:%s:%04d", uid, program)
    local preset = plugin:preset_by_uri(uri)
    assert(preset, "Ardour has no preset " .. uri)
    assert(plugin:load_preset(preset), "Ardour could not load preset " .. uri)
end
for index, value in string.gmatch(assignments, "(%d+)=([^;]+)") do
    assert(ARDOUR.LuaAPI.set_processor_param(processor, tonumber(index), tonumber(value)),
        "Ardour could not set parameter " .. index)
end

-- get_processor_param asks the plug-in itself (getParameter).
for i = 0, plugin:parameter_count() - 1 do
    report("value", i, string.format("%.9g", ARDOUR.LuaAPI.get_processor_param(processor, i, false)))
end
report("ids", track:to_stateful():id():to_s(), processor:to_stateful():id():to_s())
Session:save_state("", false, false, false, false, false)
close_session()
