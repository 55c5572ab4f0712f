-- SPDX-License-Identifier: MIT
-- Builds a session with one stereo track holding a VST 3 plug-in, reports the programs that
-- Ardour offers as its presets ("VST3-P:<uid>:<four-digit index>", labelled by the plug-in's
-- program list), loads one of them as a user picks it from the preset menu, and reports the
-- values Ardour then reads.
-- Arguments: parent folder, session name, sample rate, unique ID, number of programs, and the
-- program to load (-1 for none). Reports are lines "VELTRIM", key, fields (tab-separated).
local parent, name, rate, uid = arg[1], arg[2], tonumber(arg[3]), arg[4]
local count, load = tonumber(arg[5]), tonumber(arg[6])

local function report(...)
    local fields = { "VELTRIM" }
    for _, field in ipairs({ ... }) do fields[#fields + 1] = tostring(field) end
    print(table.concat(fields, "\t"))
    io.stdout:flush()
end

assert(create_session(parent .. "/" .. name, name, rate), "Ardour could not create the session")
local track = Session:new_audio_track(2, 2, nil, 1, "Flanger", ARDOUR.PresentationInfo.max_order,
    ARDOUR.TrackMode.Normal, true):front()
local processor = ARDOUR.LuaAPI.new_plugin(Session, uid, ARDOUR.PluginType.VST3, "")
assert(not processor:isnil(), "Ardour could not instantiate the plug-in")
assert(track:add_processor_by_index(processor, 0, nil, true) == 0, "inserting the plug-in failed")
local plugin = processor:to_insert():plugin(0)
for n = 0, count do
    local uri = string.format("VST3-P:%s:%04d", uid, n)
    local preset = plugin:preset_by_uri(uri)
    if preset then report("preset", preset.uri, preset.label) end
end
if load >= 0 then
    local preset = plugin:preset_by_uri(string.format("VST3-P:%s:%04d", uid, load))
    assert(preset, "Ardour has no preset for program " .. load)
    report("loading", preset.uri)
    assert(plugin:load_preset(preset), "Ardour could not load program " .. load)
    report("loaded", plugin:last_preset().uri)
    -- The plug-in reports the program's eight values from its next blocks: let the engine run.
    ARDOUR.LuaAPI.usleep(1000000)
    for n = 0, 7 do
        report("value", n, string.format("%.9g", ARDOUR.LuaAPI.get_processor_param(processor, n, false)))
    end
end
close_session()
