-- SPDX-License-Identifier: MIT
-- Builds an Ardour session with one stereo track "Input" that holds the LV2 edition of Veltrim
-- Flanger with a factory preset loaded, for opening its panel in Ardour's plug-in window.
-- Arguments: parent folder, session name, sample rate, plug-in URI, preset URI.
-- Each report is one line: "VELTRIM", a key and its fields, separated by tabs.
local parent, name, rate, uri, preset_uri = arg[1], arg[2], tonumber(arg[3]), arg[4], arg[5]

local function report(...)
    local fields = { "VELTRIM" }
    for _, field in ipairs({ ... }) do fields[#fields + 1] = tostring(field) end
    print(table.concat(fields, "\t"))
end

assert(create_session(parent .. "/" .. name, name, rate), "Ardour could not create the session")

local info = nil
for candidate in ARDOUR.LuaAPI.list_plugins():iter() do
    if candidate.type == ARDOUR.PluginType.LV2 and candidate.unique_id == uri then
        info = candidate
    end
end
assert(info, "Ardour lists no LV2 plug-in " .. uri .. " (is its bundle on LV2_PATH?)")
report("info", info.name, info.creator, info.category)

local track = Session:new_audio_track(2, 2, nil, 1, "Input", ARDOUR.PresentationInfo.max_order,
    ARDOUR.TrackMode.Normal, true):front()
local processor = ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
assert(not processor:isnil(), "Ardour could not instantiate the plug-in")
assert(track:add_processor_by_index(processor, 0, nil, true) == 0, "inserting the plug-in failed")
local plugin = processor:to_insert():plugin(0)
local preset = plugin:preset_by_uri(preset_uri)
assert(preset, "Ardour has no preset " .. preset_uri)
assert(plugin:load_preset(preset), "Ardour could not load preset " .. preset_uri)
report("preset", preset.label)
report("ids", track:to_stateful():id():to_s(), processor:to_stateful():id():to_s())
Session:save_state("", false, false, false, false, false)
close_session()
