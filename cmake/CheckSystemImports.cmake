# cmake -DOBJDUMP=<objdump> -DFILES=<exe;...> [-DSHIPPED=<name.dll;...>] -P CheckSystemImports.cmake
# Fails when a Windows executable imports a DLL that is neither part of Windows itself nor one of SHIPPED
# (the DLLs the packages put beside it), such as the compiler's runtime (libstdc++-6.dll,
# libgcc_s_seh-1.dll, libwinpthread-1.dll): such a program would not start on a machine without that DLL.
cmake_minimum_required(VERSION 3.25)

set(system_dlls
    advapi32 bcrypt comctl32 comdlg32 crypt32 gdi32 gdiplus imm32 iphlpapi kernel32 msimg32 msvcrt
    ntdll ole32 oleaut32 rpcrt4 secur32 setupapi shell32 shlwapi user32 userenv uxtheme version
    winmm ws2_32)

set(shipped_dlls)
foreach(dll IN LISTS SHIPPED)
    string(REGEX REPLACE "\\.[dD][lL][lL]$" "" dll "${dll}")
    string(TOLOWER "${dll}" dll)
    list(APPEND shipped_dlls ${dll})
endforeach()

set(failed FALSE)
foreach(file IN LISTS FILES)
    execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(SEND_ERROR "${OBJDUMP} could not read ${file}")
        set(failed TRUE)
        continue()
    endif()
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
    set(imports)
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "DLL Name: ([^\r\n]+)\\.[dD][lL][lL]" "\\1" name "${line}")
        string(TOLOWER "${name}" name)
        list(APPEND imports ${name})
        # The Universal CRT's forwarders are part of Windows 10 and later.
        if(NOT name IN_LIST system_dlls AND NOT name IN_LIST shipped_dlls AND NOT name MATCHES "^api-ms-win-")
            message(SEND_ERROR "${file} imports ${name}.dll, which is neither a Windows system DLL nor shipped")
            set(failed TRUE)
        endif()
    endforeach()
    message(STATUS "${file}: ${imports}")
endforeach()
if(failed)
    message(FATAL_ERROR "an executable depends on a DLL that would have to ship beside it")
endif()
