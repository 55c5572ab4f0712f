-- SPDX-License-Identifier: MIT
-- Loads a saved Ardour session and reports, for every Linux VST on its tracks, the preset Ardour
-- remembers and the parameter values the plug-in holds after the load.
-- Arguments: session folder, session name. Reports are lines "VELTRIM", key, fields (tab-separated).
local folder, name = arg[1], arg[2]

local function report(...)
    local fields = { "VELTRIM" }
    for _, field in ipairs({ ... }) do fields[#fields + 1] = tostring(field) end
    print(table.concat(fields, "\t"))
end

assert(load_session(folder, name), "Ardour could not load the session")
for route in Session:get_routes():iter() do
    local n = 0
    while true do
        local processor = route:nth_plugin(n)
        if processor:isnil() then break end
        local plugin = processor:to_insert():plugin(0)
        report("plugin", route:name(), plugin:name(), plugin:unique_id(), plugin:last_preset().uri)
        for i = 0, plugin:parameter_count() - 1 do
            report("value", i,
                string.format("%.9g", ARDOUR.LuaAPI.get_processor_param(processor, i, false)))
        end
        n = n + 1
    end
end
close_session()
