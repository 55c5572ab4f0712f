-- SPDX-License-Identifier: MIT
-- Loads a saved Ardour session and reports, for every plug-in on its tracks, the preset Ardour
-- remembers and the values of the plug-in's control inputs after the load (numbered among its
-- control ports, as Ardour's get_processor_param counts them).
-- Arguments: session folder, session name, and "save" to save the session again after the
-- load (what the plug-ins then hand Ardour as their state). Reports are lines "VELTRIM", key,
-- fields (tab-separated).
local folder, name, save = arg[1], arg[2], arg[3] == "save"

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
        local control = 0
        for i = 0, plugin:parameter_count() - 1 do
            if plugin:parameter_is_control(i) then
                if plugin:parameter_is_input(i) then
                    report("value", control, string.format("%.9g",
                        ARDOUR.LuaAPI.get_processor_param(processor, control, false)))
                end
                control = control + 1
            end
        end
        n = n + 1
    end
end
if save then Session:save_state("", false, false, false, false, false) end
close_session()
