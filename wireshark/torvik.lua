-- Torvik's device protocol on UDP port 1640, for Wireshark and tshark (4.0 and newer).
--
-- Install it in the personal Lua plugins folder, or load it for one run:
--   tshark -2 -X lua_script:wireshark/torvik.lua -r capture.pcapng
-- (docs/wireshark.md has the details.)
--
-- Every datagram is a 12-byte header (command, reserved, payload_length, MAC; little-endian integers)
-- followed by a payload whose fields lie at fixed offsets. The fields are read the way Torvik's engine
-- reads them: never past the bytes received, a text up to its first zero byte inside its area, and the
-- disk and page entries clamped to the whole entries that arrived, whatever their count claims. What the
-- engine would do differently from what the datagram says (a cut reply, a count that lies, a datagram it
-- drops) is shown as expert info. The datagram is judged by its length as sent (the reported length), not by
-- the bytes a capture kept of it: a snapshot length or an ICMP error's quote shows fewer fields, and says so,
-- but does not make the datagram short. A datagram quoted in an ICMP error is shown, never paired: it is a
-- copy of one sent earlier, not one more request or reply. No input raises a Lua error: every range is
-- checked against the captured bytes before it is taken.

local PORT = 1640
local HEADER_SIZE = 12
-- The engine receives into a buffer of this size; a longer datagram is a failed read there.
local RECEIVE_BUFFER_SIZE = 1024
-- A search request collects one reply per device; a request lists at most this many of its replies.
local MAX_LISTED_REPLIES = 100

local CMD_SEARCH = 0x1B
local CMD_BASIC_INFO = 0x10
local CMD_NETWORK_INFO = 0x12
local CMD_ENTRY_COUNT = 0x20
local CMD_ENTRY_PAGE = 0x21
local CMD_DISK_INFO = 0x14

local COMMAND_NAMES = {
    [CMD_SEARCH] = "CMD_SEARCH",
    [CMD_BASIC_INFO] = "CMD_BASIC_INFO",
    [CMD_NETWORK_INFO] = "CMD_NETWORK_INFO",
    [CMD_ENTRY_COUNT] = "CMD_ENTRY_COUNT",
    [CMD_ENTRY_PAGE] = "CMD_ENTRY_PAGE",
    [CMD_DISK_INFO] = "CMD_DISK_INFO",
}
local IP_MODES = { [0] = "Static ip", [1] = "DHCP" }
local SEARCH_SIGNATURE = "0101"
local PAGE_ENTRY_SIZE = 36
local DISK_ENTRY_SIZE = 68

local torvik = Proto("torvik", "Torvik device protocol")

local f = {
    command = ProtoField.uint16("torvik.command", "Command", base.HEX, COMMAND_NAMES),
    reserved = ProtoField.uint16("torvik.reserved", "Reserved", base.HEX),
    payload_length = ProtoField.uint16("torvik.payload_length", "Payload length", base.DEC),
    mac = ProtoField.ether("torvik.mac", "MAC address"),
    is_reply = ProtoField.bool("torvik.is_reply", "Is a reply"),

    signature = ProtoField.string("torvik.signature", "Signature"),
    name = ProtoField.string("torvik.name", "Name"),
    ip_address = ProtoField.string("torvik.ip_address", "IP address"),
    http_port = ProtoField.uint16("torvik.http_port", "HTTP port", base.DEC),

    firmware = ProtoField.string("torvik.firmware", "Firmware version"),
    info_flag = ProtoField.uint8("torvik.info_flag", "Info flag", base.DEC),
    description = ProtoField.string("torvik.description", "Description"),
    info_text8 = ProtoField.string("torvik.info_text8", "Info text (8)"),
    info_text6 = ProtoField.string("torvik.info_text6", "Info text (6)"),
    info_code = ProtoField.uint8("torvik.info_code", "Info code", base.DEC),

    ip_mode = ProtoField.uint8("torvik.ip_mode", "IP mode", base.DEC, IP_MODES),
    subnet_mask = ProtoField.string("torvik.subnet_mask", "Subnet mask"),
    gateway = ProtoField.string("torvik.gateway", "Gateway"),
    dns_primary = ProtoField.string("torvik.dns_primary", "Primary DNS"),
    dns_secondary = ProtoField.string("torvik.dns_secondary", "Secondary DNS"),

    entry_count = ProtoField.uint16("torvik.entry_count", "Entry count", base.DEC),
    page_index = ProtoField.uint8("torvik.page_index", "Page index", base.DEC),
    page_entry_count = ProtoField.uint8("torvik.page_entry_count", "Page entry count", base.DEC),
    entry = ProtoField.bytes("torvik.entry", "Entry"),

    disk_count = ProtoField.uint8("torvik.disk_count", "Disk count", base.DEC),
    disk = ProtoField.none("torvik.disk", "Disk"),
    disk_share_name = ProtoField.string("torvik.disk.share_name", "Share name"),
    disk_device_id = ProtoField.string("torvik.disk.device_id", "Device ID"),
    disk_fs_type = ProtoField.string("torvik.disk.fs_type", "FS type"),
    disk_total_size_mb = ProtoField.uint32("torvik.disk.total_size_mb", "Total size (MB)", base.DEC),
    disk_free_percent = ProtoField.uint16("torvik.disk.free_percent", "Free space (%)", base.DEC),

    payload = ProtoField.bytes("torvik.payload", "Payload"),
    unread = ProtoField.bytes("torvik.unread", "Bytes not read"),

    response_in = ProtoField.framenum("torvik.response_in", "Response in", base.NONE, frametype.RESPONSE),
    response_to = ProtoField.framenum("torvik.response_to", "Response to", base.NONE, frametype.REQUEST),
    time = ProtoField.relative_time("torvik.time", "Time since request"),
}
torvik.fields = f

local e = {
    short = ProtoExpert.new("torvik.expert.short", "Datagram shorter than its layout",
        expert.group.MALFORMED, expert.severity.WARN),
    long = ProtoExpert.new("torvik.expert.long", "Bytes after the fields that are read",
        expert.group.PROTOCOL, expert.severity.NOTE),
    oversized = ProtoExpert.new("torvik.expert.oversized", "Datagram longer than the receive buffer",
        expert.group.PROTOCOL, expert.severity.ERROR),
    unknown_command = ProtoExpert.new("torvik.expert.unknown_command", "Unknown command code",
        expert.group.UNDECODED, expert.severity.WARN),
    count_clamped = ProtoExpert.new("torvik.expert.count_clamped",
        "Entry count larger than the entries received",
        expert.group.MALFORMED, expert.severity.WARN),
    not_search_reply = ProtoExpert.new("torvik.expert.not_search_reply", "Not a search reply",
        expert.group.PROTOCOL, expert.severity.WARN),
    no_request = ProtoExpert.new("torvik.expert.no_request", "Reply to no pending request",
        expert.group.SEQUENCE, expert.severity.NOTE),
    not_captured = ProtoExpert.new("torvik.expert.not_captured", "Datagram not captured whole",
        expert.group.UNDECODED, expert.severity.NOTE),
}
torvik.experts = { e.short, e.long, e.oversized, e.unknown_command, e.count_clamped, e.not_search_reply,
                   e.no_request, e.not_captured }

-- Reading the received bytes ----------------------------------------------------------------------------

-- How many of the `count` bytes from `offset` were captured (the datagram may hold more: datagram_length).
local function available(tvb, offset, count)
    local left = tvb:len() - offset
    if left <= 0 or count <= 0 then
        return 0
    end
    return math.min(count, left)
end

-- The unsigned little-endian number of `width` bytes at `offset`; bytes that did not arrive read as zero.
local function read_uint(tvb, offset, width)
    local value = 0
    for i = available(tvb, offset, width) - 1, 0, -1 do
        value = value * 256 + tvb(offset + i, 1):uint()
    end
    return value
end

-- Device text is single-byte; Wireshark wants UTF-8, so every byte becomes the code point of its value.
local function latin1_to_utf8(bytes)
    return (bytes:gsub("[\128-\255]", function(byte)
        local code = byte:byte()
        return string.char(0xC0 + math.floor(code / 64), 0x80 + code % 64)
    end))
end

-- The text at `offset` up to its first zero byte, at most `width` bytes and never past the datagram.
local function read_text(tvb, offset, width)
    local count = available(tvb, offset, width)
    if count == 0 then
        return ""
    end
    local bytes = tvb(offset, count):raw()
    local zero = bytes:find("\0", 1, true)
    return zero and bytes:sub(1, zero - 1) or bytes
end

-- The scan's acceptance test: the four bytes "0101" at offset 12 (the command is tested by the caller).
-- True or false, or nil when the datagram of `size` bytes has them but the capture did not keep them.
local function is_search_reply(tvb, size)
    if size < 16 then
        return false
    elseif available(tvb, 12, 4) < 4 then
        return nil
    end
    return tvb(12, 4):raw() == SEARCH_SIGNATURE
end

local function format_mac(tvb)
    if available(tvb, 6, 6) < 6 then
        return nil
    end
    local octets = {}
    for i = 0, 5 do
        octets[#octets + 1] = string.format("%02x", tvb(6 + i, 1):uint())
    end
    return table.concat(octets, ":")
end

-- Adds one field of a layout, as far as it arrived; a field that did not arrive at all is left out.
-- Returns the value the engine reads (zero or "" for what is missing).
local function add_field(tree, tvb, field, offset, width, kind)
    local count = available(tvb, offset, width)
    local value
    if kind == "text" then
        value = read_text(tvb, offset, width)
        if count > 0 then
            tree:add(field, tvb(offset, count), latin1_to_utf8(value))
        end
    else
        value = read_uint(tvb, offset, width)
        if count > 0 then
            tree:add(field, tvb(offset, count), value)
        end
    end
    return value
end

-- Adds the fields of `layout` ({name, offset, width, kind[, field]}, offsets from `base`); returns their
-- values by name.
local function add_fields(tree, tvb, layout, base)
    local values = {}
    for _, field in ipairs(layout) do
        values[field[1]] = add_field(tree, tvb, f[field[5] or field[1]], base + field[2], field[3], field[4])
    end
    return values
end

-- The layouts ---------------------------------------------------------------------------------------------

local SEARCH_REPLY = {
    { "signature", 12, 4, "text" }, { "name", 16, 32, "text" }, { "ip_address", 48, 15, "text" },
    { "http_port", 64, 2, "uint" },
}
local BASIC_INFO_REPLY = {
    { "signature", 12, 4, "text" }, { "firmware", 16, 16, "text" }, { "info_flag", 32, 1, "uint" },
    { "description", 65, 64, "text" }, { "info_text8", 129, 8, "text" }, { "info_text6", 137, 6, "text" },
    { "info_code", 143, 1, "uint" },
}
local NETWORK_INFO_REPLY = {
    { "ip_mode", 12, 1, "uint" }, { "ip_address", 13, 15, "text" }, { "subnet_mask", 28, 15, "text" },
    { "gateway", 43, 15, "text" }, { "dns_primary", 58, 15, "text" }, { "dns_secondary", 73, 15, "text" },
}
local ENTRY_COUNT_REPLY = { { "entry_count", 12, 2, "uint" } }
local ENTRY_PAGE_HEAD = { { "page_index", 12, 1, "uint" }, { "page_entry_count", 13, 1, "uint" } }
local DISK_INFO_HEAD = { { "disk_count", 12, 1, "uint" } }
local DISK_ENTRY = {
    { "share_name", 0, 36, "text", "disk_share_name" }, { "device_id", 36, 16, "text", "disk_device_id" },
    { "fs_type", 52, 10, "text", "disk_fs_type" }, { "total_size_mb", 62, 4, "uint", "disk_total_size_mb" },
    { "free_percent", 66, 2, "uint", "disk_free_percent" },
}

-- Where the fields that are read end, for the layouts of fixed size.
local REPLY_SIZES = {
    [CMD_SEARCH] = 66, [CMD_BASIC_INFO] = 144, [CMD_NETWORK_INFO] = 88, [CMD_ENTRY_COUNT] = 14,
    [CMD_ENTRY_PAGE] = 14, [CMD_DISK_INFO] = 13,
}

-- Request and reply pairing ---------------------------------------------------------------------------

-- Filled in the first pass over a capture (frames not yet visited) and read in later ones, so that both
-- Wireshark and tshark -2 show the pairs; cleared whenever a capture is (re)loaded.
local pairing

local function forget_pairs()
    pairing = { latest = {}, frames = {} }
end
forget_pairs()
torvik.init = forget_pairs

-- The exchange a datagram belongs to: the requester's address and port (a reply goes back to where its
-- broadcast request came from), the command, and for a management exchange the device's MAC and the page.
local function exchange_key(pinfo, is_reply, command, mac, page)
    local requester = is_reply and (tostring(pinfo.dst) .. ":" .. pinfo.dst_port)
        or (tostring(pinfo.src) .. ":" .. pinfo.src_port)
    if command == CMD_SEARCH then
        return requester .. "/" .. command
    end
    return requester .. "/" .. command .. "/" .. mac .. "/" .. (page or "")
end

-- Records the datagram in the first pass: a request becomes the latest of its exchange; a reply the engine
-- would take answers the latest request of its exchange (a management request only once, as the engine
-- takes the first reply; a search request gets one reply per device). Returns what the frame was paired with.
local function pair(pinfo, is_reply, command, mac, page, acceptable)
    if not pinfo.visited then
        local key = exchange_key(pinfo, is_reply, command, mac, page)
        if not is_reply then
            local request = { frame = pinfo.number, time = pinfo.rel_ts, replies = {} }
            pairing.latest[key] = request
            pairing.frames[pinfo.number] = request
        elseif acceptable then
            local request = pairing.latest[key]
            if request and (command == CMD_SEARCH or #request.replies == 0) then
                request.replies[#request.replies + 1] = pinfo.number
                pairing.frames[pinfo.number] = {
                    request = request.frame, delay = pinfo.rel_ts - request.time,
                }
            end
        end
    end
    return pairing.frames[pinfo.number]
end

local function to_nstime(seconds)
    local whole = math.floor(seconds)
    local nanoseconds = math.floor((seconds - whole) * 1e9 + 0.5)
    if nanoseconds >= 1000000000 then
        whole, nanoseconds = whole + 1, nanoseconds - 1000000000
    end
    return NSTime.new(whole, nanoseconds)
end

-- Returns a note for the Info column when a reply answers nothing.
local function add_pairing(tree, tvb, is_reply, acceptable, paired)
    if not is_reply then
        if paired then
            for i, frame in ipairs(paired.replies) do
                if i > MAX_LISTED_REPLIES then
                    local more = #paired.replies - MAX_LISTED_REPLIES
                    tree:add(tvb(0, 0), string.format("%d more replies", more)):set_generated()
                    break
                end
                tree:add(f.response_in, frame):set_generated()
            end
        end
        return
    end
    if paired then
        tree:add(f.response_to, paired.request):set_generated()
        tree:add(f.time, to_nstime(paired.delay)):set_generated()
    elseif acceptable then
        tree:add_proto_expert_info(e.no_request, "Answers no pending request of this capture")
        return "no request"
    end
end

-- The payloads --------------------------------------------------------------------------------------------

-- Entries of `size` bytes from `first`, clamped to the whole entries of the datagram's `length` bytes as the
-- engine clamps them. Returns how many the engine takes, where the last of them ends, and whether the count
-- was clamped.
local function clamp_entries(tree, tvb, length, claimed, first, size, what)
    local whole = math.floor(math.max(length - first, 0) / size)
    local shown = math.min(claimed, whole)
    if claimed > whole then
        tree:add_proto_expert_info(e.count_clamped, string.format(
            "%s says %d, but only %d whole entries arrived: %d read, as the engine reads them",
            what, claimed, whole, shown))
    end
    return shown, first + shown * size, claimed > whole
end

local function dissect_entry_page(tree, tvb, length, values)
    local shown, ending, clamped = clamp_entries(tree, tvb, length, values.page_entry_count, 14,
        PAGE_ENTRY_SIZE, "page_entry_count")
    -- The entries the engine takes, as far as they were captured.
    for k = 0, shown - 1 do
        local first = 14 + k * PAGE_ENTRY_SIZE
        local count = available(tvb, first, PAGE_ENTRY_SIZE)
        if count == 0 then
            break
        end
        tree:add(f.entry, tvb(first, count))
    end
    values.shown = shown
    return ending, clamped
end

local function dissect_disk_info(tree, tvb, length, values)
    local shown, ending, clamped = clamp_entries(tree, tvb, length, values.disk_count, 13, DISK_ENTRY_SIZE,
        "disk_count")
    for k = 0, shown - 1 do
        local first = 13 + k * DISK_ENTRY_SIZE
        local count = available(tvb, first, DISK_ENTRY_SIZE)
        if count == 0 then
            break
        end
        local row = tree:add(f.disk, tvb(first, count))
        local disk = add_fields(row, tvb, DISK_ENTRY, first)
        row:append_text(string.format(" %d: %s", k, latin1_to_utf8(disk.share_name)))
    end
    values.shown = shown
    return ending, clamped
end

-- What each reply adds to the Info column.
local function reply_summary(command, v)
    local function quoted(text) return '"' .. latin1_to_utf8(text) .. '"' end
    if command == CMD_SEARCH then
        local address = v.ip_address == "" and "" or " " .. latin1_to_utf8(v.ip_address)
        return string.format("%s%s port %d", quoted(v.name), address, v.http_port)
    elseif command == CMD_BASIC_INFO then
        return "firmware " .. quoted(v.firmware)
    elseif command == CMD_NETWORK_INFO then
        local address = v.ip_address == "" and "" or " " .. latin1_to_utf8(v.ip_address)
        return (IP_MODES[v.ip_mode] or ("ip_mode " .. v.ip_mode)) .. address
    elseif command == CMD_ENTRY_COUNT then
        return string.format("%d entries", v.entry_count)
    elseif command == CMD_ENTRY_PAGE then
        return string.format("page %d, %d entries", v.page_index, v.shown)
    elseif command == CMD_DISK_INFO then
        return string.format("%d disks", v.shown)
    end
    return ""
end

-- The datagram --------------------------------------------------------------------------------------------

local udp_length = Field.new("udp.length")

-- The datagram's length as sent. A capture cut by its snapshot length keeps it as the reported length; an
-- ICMP error quotes the first bytes only, and the datagram's length is in the quoted UDP header.
local function datagram_length(tvb, pinfo)
    if pinfo.in_error_pkt then
        local lengths = { udp_length() }
        local quoted = lengths[#lengths]
        if quoted and quoted.value - 8 > tvb:len() then
            return quoted.value - 8
        end
    end
    return tvb:reported_len()
end

function torvik.dissector(tvb, pinfo, tree)
    -- The datagram's length as sent; the capture may hold fewer of its bytes.
    local size = datagram_length(tvb, pinfo)
    local captured = tvb:len()
    pinfo.cols.protocol = "Torvik"
    local root = tree:add(torvik, tvb(0, captured))
    local is_reply = pinfo.src_port == PORT
    root:add(f.is_reply, is_reply):set_generated()

    local notes = {}
    -- Header fields are shown only whole: the command of a one-byte datagram is no command at all.
    local command
    local header_end = 0
    for _, field in ipairs({ { f.command, 0, 2 }, { f.reserved, 2, 2 }, { f.payload_length, 4, 2 } }) do
        if available(tvb, field[2], field[3]) == field[3] then
            local value = add_field(root, tvb, field[1], field[2], field[3], "uint")
            command = command or value
            header_end = field[2] + field[3]
        end
    end
    local mac = format_mac(tvb)
    if mac then
        root:add(f.mac, tvb(6, 6))
        header_end = HEADER_SIZE
    end

    local name = command and (COMMAND_NAMES[command] or string.format("Unknown command 0x%04x", command))
        or (captured < math.min(size, 2) and "Command not captured" or "Datagram without a command")
    local direction = is_reply and "reply" or "request"
    local info = { name, direction, mac }

    if size > RECEIVE_BUFFER_SIZE then
        root:add_proto_expert_info(e.oversized, string.format(
            "%d bytes: longer than the %d-byte receive buffer, so the engine drops it unread",
            size, RECEIVE_BUFFER_SIZE))
        notes[#notes + 1] = "oversized"
    end

    -- Where the fields that are read end; what lies beyond is shown as bytes not read.
    local ending = header_end
    local layout_size = HEADER_SIZE
    local clamped = false
    local page, entries_end
    if command == nil then
        layout_size = 2
    elseif COMMAND_NAMES[command] == nil then
        root:add_proto_expert_info(e.unknown_command, string.format("Unknown command code 0x%04x", command))
        if size > HEADER_SIZE then
            if captured > HEADER_SIZE then
                root:add(f.payload, tvb(HEADER_SIZE, captured - HEADER_SIZE))
            end
            ending = size
        end
    elseif not is_reply then
        -- Requests: the header, and for a page its page_index byte.
        if command == CMD_ENTRY_PAGE then
            layout_size = 13
            -- A page byte that was sent but not captured is not known (one never sent reads as zero).
            if available(tvb, 12, 1) == 1 or size < 13 then
                page = add_field(root, tvb, f.page_index, 12, 1, "uint")
                info[#info + 1] = "page " .. page
            end
        end
    else
        layout_size = REPLY_SIZES[command]
        local values
        if command == CMD_SEARCH then
            values = add_fields(root, tvb, SEARCH_REPLY, 0)
        elseif command == CMD_BASIC_INFO then
            values = add_fields(root, tvb, BASIC_INFO_REPLY, 0)
        elseif command == CMD_NETWORK_INFO then
            values = add_fields(root, tvb, NETWORK_INFO_REPLY, 0)
        elseif command == CMD_ENTRY_COUNT then
            values = add_fields(root, tvb, ENTRY_COUNT_REPLY, 0)
        elseif command == CMD_ENTRY_PAGE then
            values = add_fields(root, tvb, ENTRY_PAGE_HEAD, 0)
            entries_end, clamped = dissect_entry_page(root, tvb, size, values)
            if available(tvb, 12, 1) == 1 or size < 13 then
                page = values.page_index
            end
        else
            values = add_fields(root, tvb, DISK_INFO_HEAD, 0)
            entries_end, clamped = dissect_disk_info(root, tvb, size, values)
        end
        info[#info + 1] = reply_summary(command, values)
        if clamped then
            notes[#notes + 1] = "count clamped"
        end
        if command == CMD_SEARCH and is_search_reply(tvb, size) == false then
            root:add_proto_expert_info(e.not_search_reply,
                'The signature is not "0101": the scan ignores this datagram')
            notes[#notes + 1] = "not a search reply"
        end
    end

    local known = command ~= nil and COMMAND_NAMES[command] ~= nil
    if known and size >= HEADER_SIZE then
        -- Past a whole header, the layout's fields are read as far as they arrived.
        ending = math.max(entries_end or 0, math.min(size, layout_size))
    end
    -- Pairs are made of what was sent and received: a datagram quoted in an ICMP error is a copy of one sent
    -- earlier, so it is neither a request nor a reply of its own. Nor is a datagram paired whose MAC or
    -- page the capture did not keep.
    if known and mac and (command ~= CMD_ENTRY_PAGE or page ~= nil) and not pinfo.in_error_pkt then
        -- Only a datagram the engine would take answers a request (a search reply whose signature was not
        -- captured cannot be told).
        local acceptable = size <= RECEIVE_BUFFER_SIZE
            and (command ~= CMD_SEARCH or is_search_reply(tvb, size) == true)
        local paired = pair(pinfo, is_reply, command, mac, page, acceptable)
        notes[#notes + 1] = add_pairing(root, tvb, is_reply, acceptable, paired)
    end

    if size < layout_size then
        root:add_proto_expert_info(e.short, string.format(
            "Cut short: %d of %d bytes; the fields beyond read as zero or empty", size, layout_size))
        notes[#notes + 1] = "cut short"
    end
    if captured < size then
        root:add_proto_expert_info(e.not_captured, string.format(
            "%d of the datagram's %d bytes were captured (a snapshot length or an ICMP error's quote cut the"
                .. " rest): the fields beyond are not shown", captured, size))
        notes[#notes + 1] = "not captured whole"
    end
    if size > ending then
        if captured > ending then
            root:add(f.unread, tvb(ending, captured - ending))
        end
        -- (A command the capture did not keep has no layout to be longer than.)
        if command ~= nil and not clamped and size >= layout_size then
            root:add_proto_expert_info(e.long, string.format(
                "%d bytes after the fields that are read, from offset %d", size - ending, ending))
            notes[#notes + 1] = "long"
        end
    end

    for _, note in ipairs(notes) do
        info[#info + 1] = "[" .. note .. "]"
    end
    pinfo.cols.info = table.concat(info, " ")
    return captured
end

DissectorTable.get("udp.port"):add(PORT, torvik)
