# End-to-end checks of the built plug-in files, run through the two hosts in tools/.
# Usage: cmake -DCHECK=<name> -DHOST=... -DVST2_HOST=... -DVST3_BUNDLE=... -DVST2_PLUGIN=...
#              -DDATA_DIR=... -DWORK_DIR=... -DPYTHON=... -P e2e_checks.cmake

cmake_minimum_required(VERSION 3.22)

foreach(var IN ITEMS CHECK HOST VST2_HOST VST3_BUNDLE VST2_PLUGIN DATA_DIR WORK_DIR PYTHON)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()
cmake_path(NORMAL_PATH VST3_BUNDLE)

# Headless, and every run gets a fresh install folder for the plug-in's files.
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/install")
set(ENV{TOLVANE_INSTALLDIR} "${WORK_DIR}/install")

function(fail what)
    message(SEND_ERROR "FAILED: ${what}")
endfunction()

# Runs a host, for at most run_timeout seconds (50 unless the caller sets it); sets <prefix>_out and
# <prefix>_rc in the caller.
function(run prefix)
    if(NOT DEFINED run_timeout)
        set(run_timeout 50)
    endif()
    execute_process(COMMAND ${ARGN}
        OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE rc
        TIMEOUT ${run_timeout})
    message(STATUS "$ ${ARGN}\n${output}${errors}(exit ${rc})")
    set(${prefix}_out "${output}" PARENT_SCOPE)
    set(${prefix}_err "${errors}" PARENT_SCOPE)
    set(${prefix}_rc "${rc}" PARENT_SCOPE)
endfunction()

function(expect_rc actual expected what)
    if(NOT "${actual}" STREQUAL "${expected}")
        fail("${what}: exit ${actual}, expected ${expected}")
    endif()
endfunction()

# Each expected line must appear in the output exactly as given.
function(expect_lines output)
    string(REPLACE "\n" ";" lines "${output}")
    foreach(expected IN LISTS ARGN)
        if(NOT expected IN_LIST lines)
            fail("missing line \"${expected}\"")
        endif()
    endforeach()
endfunction()

# Standard error of a process without a display tells exactly one notice, and it begins with
# told.
function(expect_one_notice errors told what)
    string(REGEX MATCHALL "Tolvane: Oops! " notices "${errors}")
    list(LENGTH notices count)
    if(NOT count EQUAL 1)
        fail("${what}: ${count} notices on standard error, expected 1")
    endif()
    string(FIND "${errors}" "Tolvane: Oops! ${told}" at)
    if(at EQUAL -1)
        fail("${what}: standard error does not tell \"${told}\"")
    endif()
endfunction()

# Value of the first "key: value" line.
function(field output key result)
    string(REGEX MATCH "(^|\n)${key}: ([^\n]*)" match "${output}")
    set(${result} "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()

# A render carries sound when, without its DC (the host's "ac" figures, after a 10 Hz
# high-pass), its peak reaches -26 dBFS and its RMS -40 dBFS: renders that are equal or
# differ prove nothing when they are silent, and a constant offset is no sound.
# Sets result to "" for a sounding render, else to why it does not count as sound.
set(sound_min_peak 0.05)
set(sound_min_rms 0.01)
function(sound_problem output result)
    field("${output}" "ac peak" peak_text)
    field("${output}" "ac rms" rms_text)
    string(REGEX MATCH "^[0-9.]+" peak "${peak_text}")
    string(REGEX MATCH "^[0-9.]+" rms "${rms_text}")
    if(peak STREQUAL "" OR rms STREQUAL "")
        set(problem "no peak or RMS without DC reported")
    elseif(peak LESS sound_min_peak OR rms LESS sound_min_rms)
        set(problem "silent: without DC peak ${peak_text}, RMS ${rms_text}; at least ${sound_min_peak} and ${sound_min_rms} needed")
    else()
        set(problem "")
    endif()
    set(${result} "${problem}" PARENT_SCOPE)
endfunction()

function(expect_sound output what)
    sound_problem("${output}" problem)
    if(problem)
        fail("${what}: ${problem}")
    endif()
endfunction()

# The check itself must refuse a silent render: the same phrase with the three sources of the
# mixer (sampler, oscillator and sub channel levels) turned all the way down.
function(expect_silence_refused)
    set(silent_wav "${WORK_DIR}/silent.wav")
    run(silent "${HOST}" render "${VST3_BUNDLE}" --set 63=0 --set 64=0 --set 65=0 ${ARGN}
        --out "${silent_wav}")
    expect_rc("${silent_rc}" 0 "render with the mixer's sources off")
    sound_problem("${silent_out}" problem)
    if(NOT problem)
        fail("a render with every source off counts as sound; the sound check proves nothing")
    endif()
endfunction()

#===============================================================================
if(CHECK STREQUAL "vst3_identity")
    run(info "${HOST}" info "${VST3_BUNDLE}")
    expect_rc("${info_rc}" 0 "info")
    expect_lines("${info_out}"
        "name: Tolvane"
        "vendor: Kestrum"
        "version: 1.0.0"
        "format: VST3"
        "category: Instrument|Synth"
        "instrument: yes"
        "accepts MIDI: yes"
        "produces MIDI: no"
        "input channels: 0"
        "output channels: 2"
        "output bus: Output"
        "latency: 480 samples at 48000 Hz"
        "tail: 100.000 s")
    # Ten milliseconds at any rate, as the plug-in tells the host after its prepare.
    run(info "${HOST}" info "${VST3_BUNDLE}" --rate 44100)
    expect_rc("${info_rc}" 0 "info at 44100 Hz")
    expect_lines("${info_out}" "latency: 441 samples at 44100 Hz")

#===============================================================================
elseif(CHECK STREQUAL "vst3_parameters")
    run(params "${HOST}" params "${VST3_BUNDLE}")
    expect_rc("${params_rc}" 0 "params")
    expect_lines("${params_out}" "plugin: Tolvane")

    # Every listed row is "index<TAB>name<TAB>default<TAB>value<TAB>label<TAB>yes|no"; the
    # plug-in's own rows plus the bypass row.
    field("${params_out}" "plug-in parameters" own)
    string(REGEX MATCHALL "(^|\n)[0-9]+\t[^\t\n]*\t[^\t\n]*\t[^\t\n]*\t[^\t\n]*\t(yes|no)" rows "${params_out}")
    list(LENGTH rows row_count)
    math(EXPR expected_rows "${own} + 1")
    if(NOT row_count EQUAL expected_rows)
        fail("listed ${row_count} rows for ${own} plug-in parameters plus bypass")
    endif()
    expect_lines("${params_out}" "bypass parameter: ${own}")

    if(NOT own EQUAL 136)
        fail("${own} plug-in parameters, expected 136")
    endif()
    # 81 of the table's rows are automatable; the host learns that through the wrapper.
    string(REGEX MATCHALL "\n[0-9]+\t[^\t\n]*\t[^\t\n]*\t[^\t\n]*\t[^\t\n]*\tyes" automatable "${params_out}")
    list(FILTER automatable EXCLUDE REGEX "\tBypass\t")
    list(LENGTH automatable automatable_count)
    if(NOT automatable_count EQUAL 81)
        fail("${automatable_count} automatable plug-in parameters, expected 81")
    endif()
    # Names and indices from both ends of the table: the host sees the table's order.
    foreach(row IN ITEMS "0\tKeyboard 1 : VELOCITY_LEVEL\t" "1\tKeyboard 1 : GLIDE\t"
                         "114\toutput 1 : LEVEL\t" "135\tKeyboard 1 : BEND\t")
        string(FIND "${params_out}" "\n${row}" at)
        if(at EQUAL -1)
            fail("row \"${row}\" not listed")
        endif()
    endforeach()

#===============================================================================
elseif(CHECK STREQUAL "vst3_state_roundtrip")
    # Save from a fresh instance, restore into another and save again: the same bytes.
    set(first "${WORK_DIR}/first.state")
    set(second "${WORK_DIR}/second.state")
    run(save "${HOST}" state "${VST3_BUNDLE}" --save-state "${first}")
    expect_rc("${save_rc}" 0 "state --save-state")
    string(FIND "${save_out}" "<stateinformation" root)
    if(root EQUAL -1)
        fail("the plug-in state is not a \"stateinformation\" XML")
    endif()

    run(restore "${HOST}" state "${VST3_BUNDLE}" --load-state "${first}" --save-state "${second}")
    expect_rc("${restore_rc}" 0 "state --load-state")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${first}" "${second}" RESULT_VARIABLE differ)
    if(differ)
        fail("the restored state saves differently from the one restored")
    endif()
    field("${save_out}" "plug-in state" before)
    field("${restore_out}" "plug-in state" after)
    if(NOT before STREQUAL after)
        fail("plug-in state ${before} before, ${after} after the round trip")
    endif()

    # A rendered note after the restore works too.
    run(render "${HOST}" render "${VST3_BUNDLE}" --load-state "${first}" --notes "36:0:0.2"
        --tail 0.1 --out "${WORK_DIR}/restored.wav")
    expect_rc("${render_rc}" 0 "render after --load-state")
    expect_sound("${render_out}" "render after --load-state")

#===============================================================================
elseif(CHECK STREQUAL "vst3_state_parameters")
    # Values set as automation survive a save into a fresh instance.
    set(settings --set 70=0.8 --set 5=0.25)
    set(saved "${WORK_DIR}/set.state")
    run(set "${HOST}" params "${VST3_BUNDLE}" ${settings} --save-state "${saved}")
    expect_rc("${set_rc}" 0 "params --set --save-state")
    run(restored "${HOST}" params "${VST3_BUNDLE}" --load-state "${saved}")
    expect_rc("${restored_rc}" 0 "params --load-state")
    foreach(index IN ITEMS 70 5)
        # index, name, default, value
        set(row_regex "\n${index}\t[^\t\n]*\t([^\t\n]*)\t([^\t\n]*)\t")
        string(REGEX MATCH "${row_regex}" row "${set_out}")
        set(default_text "${CMAKE_MATCH_1}")
        set(set_text "${CMAKE_MATCH_2}")
        string(REGEX MATCH "${row_regex}" row "${restored_out}")
        set(restored_text "${CMAKE_MATCH_2}")
        if(set_text STREQUAL default_text)
            fail("parameter ${index}: --set left the default \"${default_text}\"")
        endif()
        if(NOT restored_text STREQUAL set_text)
            fail("parameter ${index}: set to \"${set_text}\", restored as \"${restored_text}\"")
        endif()
    endforeach()

#===============================================================================
elseif(CHECK STREQUAL "vst3_units")
    # A VST3 host copies each parameter's unit once, as the plug-in loads, so a time (ms or s)
    # or a frequency (Hz or kHz) shows its unit in its value text and none beside it: right
    # after loading, for values on both sides of the unit's change (the default preset starts
    # the first decay in ms, the second in s, the cutoff in kHz and the low cut in Hz) and after
    # a state round trip. The VST2, whose host asks for the unit with each value, gives the
    # same value and unit apart, as before.
    # Each set holds index|normalised value|value text|unit for each of the four parameters.
    set(sets
        "6|0.3093|200|ms,11|0.6435|2.3|s,70|0.3295|500|Hz,119|0.66|1.25|kHz"
        "6|0.6435|2.3|s,11|0.3093|200|ms,70|0.6596|5.00|kHz,119|0.4999|500|Hz")

    # Sets <index>_value and <index>_unit from the row of each index in a params listing.
    function(vst3_texts output)
        foreach(index IN LISTS ARGN)
            string(REGEX MATCH "\n${index}\t[^\t\n]*\t[^\t\n]*\t([^\t\n]*)\t([^\t\n]*)\t(yes|no)" row
                   "${output}")
            if(row STREQUAL "")
                fail("parameter ${index} is not listed")
            endif()
            set(${index}_value "${CMAKE_MATCH_1}" PARENT_SCOPE)
            set(${index}_unit "${CMAKE_MATCH_2}" PARENT_SCOPE)
        endforeach()
    endfunction()

    run(fresh "${HOST}" params "${VST3_BUNDLE}")
    expect_rc("${fresh_rc}" 0 "params")
    vst3_texts("${fresh_out}" 6 11 70 119)
    foreach(index IN ITEMS 6 11 70 119)
        if(NOT "${${index}_value}" MATCHES "^[0-9.]+ (ms|s|Hz|kHz)$" OR NOT "${${index}_unit}" STREQUAL "")
            fail("parameter ${index} right after loading: value \"${${index}_value}\", unit \"${${index}_unit}\"")
        endif()
    endforeach()

    set(number 0)
    foreach(set IN LISTS sets)
        math(EXPR number "${number} + 1")
        string(REPLACE "," ";" cases "${set}")
        set(arguments "")
        foreach(case IN LISTS cases)
            string(REPLACE "|" ";" parts "${case}")
            list(GET parts 0 index)
            list(GET parts 1 value)
            list(APPEND arguments --set ${index}=${value})
        endforeach()

        set(saved "${WORK_DIR}/set${number}.state")
        run(set "${HOST}" params "${VST3_BUNDLE}" ${arguments} --save-state "${saved}")
        expect_rc("${set_rc}" 0 "params ${arguments} --save-state")
        run(restored "${HOST}" params "${VST3_BUNDLE}" --load-state "${saved}")
        expect_rc("${restored_rc}" 0 "params --load-state (set ${number})")
        run(vst2 "${VST2_HOST}" "${VST2_PLUGIN}" --no-params --blocks-on 1 --blocks-off 1 ${arguments})
        expect_rc("${vst2_rc}" 0 "tolvane-vst2-host ${arguments}")

        foreach(case IN LISTS cases)
            string(REPLACE "|" ";" parts "${case}")
            list(GET parts 0 index)
            list(GET parts 2 text)
            list(GET parts 3 unit)
            foreach(when IN ITEMS set restored)
                vst3_texts("${${when}_out}" ${index})
                if(NOT "${${index}_value}" STREQUAL "${text} ${unit}" OR NOT "${${index}_unit}" STREQUAL "")
                    fail("VST3 parameter ${index} ${when}: value \"${${index}_value}\", unit \"${${index}_unit}\"; expected \"${text} ${unit}\" and no unit beside it")
                endif()
            endforeach()
            expect_lines("${vst2_out}" "text ${index}: ${text}\t${unit}")
        endforeach()
    endforeach()

#===============================================================================
elseif(CHECK STREQUAL "vst3_state_same_sound")
    # A phrase played after sound settings were made, and the same phrase played by a fresh
    # instance that only restored the state saved then: the same samples, byte for byte.
    # Filter cutoff and resonance, its dry/wet, distortion drive, type and dry/wet, the
    # oscillator's wave (square: a value between two waves silences the oscillator) and the
    # output level.
    set(settings --set 70=0.35 --set 71=0.6 --set 76=1 --set 81=0.7 --set 84=0.5 --set 90=1
                 --set 33=1 --set 114=0.7)
    set(phrase --notes "36:0:0.4:110,43:0.4:0.3:80,31:0.7:0.5:127" --tail 0.3)
    set(saved "${WORK_DIR}/set.state")
    run(set "${HOST}" render "${VST3_BUNDLE}" ${settings} ${phrase}
        --save-state "${saved}" --out "${WORK_DIR}/set.wav")
    expect_rc("${set_rc}" 0 "render --set --save-state")
    run(restored "${HOST}" render "${VST3_BUNDLE}" --load-state "${saved}" ${phrase}
        --out "${WORK_DIR}/restored.wav")
    expect_rc("${restored_rc}" 0 "render --load-state")
    run(plain "${HOST}" render "${VST3_BUNDLE}" ${phrase} --out "${WORK_DIR}/default.wav")
    expect_rc("${plain_rc}" 0 "render with the default sound")

    # Equal silence proves nothing: both renders must carry sound before they are compared.
    expect_sound("${set_out}" "the render with the settings")
    expect_sound("${restored_out}" "the render after restoring the state")
    expect_silence_refused(${phrase})

    foreach(wav IN ITEMS set restored default)
        file(SHA256 "${WORK_DIR}/${wav}.wav" ${wav}_hash)
    endforeach()
    if(NOT set_hash STREQUAL restored_hash)
        fail("the restored instance renders differently from the one whose state it restored")
    endif()
    if(set_hash STREQUAL default_hash)
        # Otherwise a state that carried nothing would pass.
        fail("the settings did not change the sound")
    endif()

#===============================================================================
elseif(CHECK STREQUAL "vst3_render")
    # rate;block;channels;notes;tail;expected samples (the last two at the lowest and highest
    # rates the plug-in takes)
    set(cases
        "48000|512|2|36:0:0.5:100,43:0.5:0.5:90,36:1.0:1.0|0.5|120000"
        "44100|100|1|60:0.0:1.0:100,64:1.0:0.5|0.25|77175"
        "96000|1024|2|24:0.013:0.3:127,24:0.313:0.3:1|0|58848"
        "22050|37|2|48:0:0.1|1|24255"
        "8000|256|2|36:0:0.5|0.25|6000"
        "1536000|4096|2|36:0:0.1|0|153600")
    foreach(case IN LISTS cases)
        string(REPLACE "|" ";" parts "${case}")
        list(GET parts 0 rate)
        list(GET parts 1 block)
        list(GET parts 2 channels)
        list(GET parts 3 notes)
        list(GET parts 4 tail)
        list(GET parts 5 samples)
        set(wav "${WORK_DIR}/render-${rate}-${block}-${channels}.wav")
        run(render "${HOST}" render "${VST3_BUNDLE}" --rate ${rate} --block ${block}
            --channels ${channels} --notes "${notes}" --tail ${tail} --out "${wav}")
        expect_rc("${render_rc}" 0 "render at ${rate} Hz, block ${block}, ${channels} ch")
        expect_lines("${render_out}" "non-finite samples: 0")
        field("${render_out}" "rendered" rendered)
        if(NOT rendered MATCHES "^[0-9.]+ s, ${samples} samples, ${channels} ch, ${rate} Hz, block ${block}$")
            fail("rendered \"${rendered}\", expected ${samples} samples, ${channels} ch")
        endif()
        field("${render_out}" "real-time factor" rtf)
        if(NOT rtf MATCHES "^([0-9.]+|inf) ")
            fail("no real-time factor reported")
        endif()
        # A note sounds: the voice plays.
        expect_sound("${render_out}" "render at ${rate} Hz")

        # 24-bit PCM: three bytes per sample and channel after a short header.
        file(SIZE "${wav}" size)
        math(EXPR data_bytes "${samples} * ${channels} * 3")
        math(EXPR header_bytes "${size} - ${data_bytes}")
        if(header_bytes LESS 44 OR header_bytes GREATER 512)
            fail("${wav} has ${size} bytes for ${data_bytes} bytes of 24-bit audio")
        endif()
        file(READ "${wav}" header LIMIT 12 HEX)
        if(NOT header MATCHES "^52494646........57415645$") # "RIFF" size "WAVE"
            fail("${wav} is not a RIFF WAVE file")
        endif()
    endforeach()

#===============================================================================
elseif(CHECK STREQUAL "vst3_distortion_types")
    # Each distortion type, switched on and fully wet on both paths (parameter 84 is the type,
    # 92 switches the distortion on, 90 and 91 are the paths' mixes), renders a short note with
    # sound from its start: "Tube" first, on a fresh install whose "Models" folder is empty, so
    # the plug-in writes the model files itself before it plays.
    set(types "0.75|Tube" "0|Dark" "0.25|Over" "0.5|Grunge" "1|None")
    set(hashes)
    foreach(type IN LISTS types)
        string(REPLACE "|" ";" parts "${type}")
        list(GET parts 0 value)
        list(GET parts 1 name)
        run(render "${HOST}" render "${VST3_BUNDLE}" --set 92=1 --set 90=1 --set 91=1 --set 84=${value}
            --notes "36:0:0.15:110" --tail 0.05 --out "${WORK_DIR}/${name}.wav")
        expect_rc("${render_rc}" 0 "render with \"${name}\"")
        expect_lines("${render_out}" "non-finite samples: 0")
        expect_sound("${render_out}" "the render with \"${name}\"")
        file(SHA256 "${WORK_DIR}/${name}.wav" hash)
        if(hash IN_LIST hashes)
            fail("\"${name}\" renders the same as another type")
        endif()
        list(APPEND hashes "${hash}")
    endforeach()
    foreach(file IN ITEMS tube_data_b_1.blob tube_data_b_2.blob)
        set(model "${WORK_DIR}/install/Models/${file}")
        if(NOT EXISTS "${model}")
            fail("the plug-in did not write Models/${file}")
        else()
            file(SIZE "${model}" size)
            if(NOT size EQUAL 4008004)
                fail("Models/${file} holds ${size} bytes, not 4008004")
            endif()
        endif()
    endforeach()

#===============================================================================
elseif(CHECK STREQUAL "vst3_render_midi")
    # phrase.mid: four notes at 120 bpm, the last ending at 1.25 s.
    run(render "${HOST}" render "${VST3_BUNDLE}" --midi "${DATA_DIR}/phrase.mid" --tail 0.25
        --out "${WORK_DIR}/phrase.wav")
    expect_rc("${render_rc}" 0 "render --midi")
    expect_lines("${render_out}" "events: 8" "non-finite samples: 0")
    field("${render_out}" "rendered" rendered)
    if(NOT rendered MATCHES "^1.500 s, 72000 samples, 2 ch, 48000 Hz, block 512$")
        fail("rendered \"${rendered}\"")
    endif()
    # The file's notes sound.
    expect_sound("${render_out}" "render --midi")
    expect_silence_refused(--midi "${DATA_DIR}/phrase.mid" --tail 0.25)

#===============================================================================
elseif(CHECK STREQUAL "host_errors")
    # Refusals exit 1 with a message, before or instead of touching audio.
    file(WRITE "${WORK_DIR}/not-a-state" "plain text")
    file(WRITE "${WORK_DIR}/not-midi.mid" "plain text")
    set(out "${WORK_DIR}/x.wav")
    set(cases
        "info|${WORK_DIR}/missing.vst3"
        "info|${DATA_DIR}/phrase.mid"
        "render|${VST3_BUNDLE}|--notes|60:0|--out|${out}"
        "render|${VST3_BUNDLE}|--notes|128:0:1|--out|${out}"
        "render|${VST3_BUNDLE}|--notes|60:0:0|--out|${out}"
        "render|${VST3_BUNDLE}|--notes|60:0:1:0|--out|${out}"
        "render|${VST3_BUNDLE}|--notes|60:0:1"
        "render|${VST3_BUNDLE}|--notes|60:0:1|--midi|${DATA_DIR}/phrase.mid|--out|${out}"
        "render|${VST3_BUNDLE}|--midi|${WORK_DIR}/not-midi.mid|--out|${out}"
        "render|${VST3_BUNDLE}|--notes|60:0:1|--channels|3|--out|${out}"
        "render|${VST3_BUNDLE}|--notes|60:0:1|--block|0|--out|${out}"
        "render|${VST3_BUNDLE}|--notes|60:0:1|--rate|7999|--out|${out}"
        "render|${VST3_BUNDLE}|--notes|60:0:1|--rate|1536001|--out|${out}"
        "render|${VST3_BUNDLE}|--notes|60:0:1|--out|${WORK_DIR}/no/such/dir/x.wav"
        "state|${VST3_BUNDLE}|--load-state|${WORK_DIR}/not-a-state"
        "state|${VST3_BUNDLE}|--load-state|${WORK_DIR}/missing.state"
        "params|${VST3_BUNDLE}|--set|999999=0.5"
        "params|${VST3_BUNDLE}|--set|70=1.5"
        "params|${VST3_BUNDLE}|--set|70"
        "params|${VST3_BUNDLE}|--notes|60:0:1"
        "info|${VST3_BUNDLE}|--png|${WORK_DIR}/x.png"
        "editor|${VST3_BUNDLE}|--note|128"
        "editor|${VST3_BUNDLE}|--seconds|-1"
        "editor|${VST3_BUNDLE}|--audio|loud"
        "render|${VST3_BUNDLE}|--notes|60:0:1|--audio|running|--out|${out}"
        "editor|${VST3_BUNDLE}|--png|${WORK_DIR}/no/such/dir/x.png|--seconds|0"
        "frobnicate|${VST3_BUNDLE}"
        "pair|${VST3_BUNDLE}"
        "pair|${VST3_BUNDLE}|--vst2|${WORK_DIR}/missing.so"
        "pair|${VST3_BUNDLE}|--vst2|${VST2_PLUGIN}|--vst2-idle-until|never"
        "editor|${VST3_BUNDLE}|--vst2|${VST2_PLUGIN}")
    foreach(case IN LISTS cases)
        string(REPLACE "|" ";" args "${case}")
        run(bad "${HOST}" ${args})
        expect_rc("${bad_rc}" 1 "tolvane-host ${args}")
        if(NOT bad_err MATCHES "error: ")
            fail("tolvane-host ${args}: no error message")
        endif()
    endforeach()

    run(bad "${VST2_HOST}" "${WORK_DIR}/missing.so")
    expect_rc("${bad_rc}" 1 "tolvane-vst2-host on a missing file")
    run(bad "${VST2_HOST}" "${VST2_PLUGIN}" --block 0)
    expect_rc("${bad_rc}" 1 "tolvane-vst2-host --block 0")
    # The hosts take the rates the plug-in takes, no others.
    foreach(rate IN ITEMS 7999 1536001)
        run(bad "${VST2_HOST}" "${VST2_PLUGIN}" --rate ${rate})
        expect_rc("${bad_rc}" 1 "tolvane-vst2-host --rate ${rate}")
    endforeach()

#===============================================================================
elseif(CHECK STREQUAL "vst2_load")
    # The lowest and highest rates the plug-in takes among them, through the VST2 entry too.
    foreach(config IN ITEMS "44100;512" "48000;64" "8000;256" "1536000;4096")
        list(GET config 0 rate)
        list(GET config 1 block)
        run(vst2 "${VST2_HOST}" "${VST2_PLUGIN}" --rate ${rate} --block ${block} --note 36)
        expect_rc("${vst2_rc}" 0 "tolvane-vst2-host at ${rate} Hz, block ${block}")
        # The note sounds through the VST2 binary too.
        expect_sound("${vst2_out}" "tolvane-vst2-host at ${rate} Hz, block ${block}")
        expect_lines("${vst2_out}"
            "name: Tolvane"
            "vendor: Kestrum"
            "numInputs: 0"
            "numOutputs: 2"
            "uniqueID: 'Tvln' (0x54766c6e)"
            "non-finite samples: 0"
            "closed")
        field("${vst2_out}" "flags" flags)
        if(NOT flags MATCHES " IsSynth( |$)")
            fail("flags \"${flags}\" lack IsSynth")
        endif()
        # One active stereo pair: the left pin opens the pair, the right one is active.
        field("${vst2_out}" "output 0" pin0)
        field("${vst2_out}" "output 1" pin1)
        if(NOT pin0 MATCHES "^known .* IsActive IsStereo")
            fail("output 0 is \"${pin0}\", expected an active pin opening a stereo pair")
        endif()
        if(NOT pin1 MATCHES "^known .* IsActive")
            fail("output 1 is \"${pin1}\", expected an active pin")
        endif()
        string(REGEX MATCHALL "\nparam [0-9]+: " names "${vst2_out}")
        list(LENGTH names name_count)
        if(NOT name_count EQUAL 136)
            fail("${name_count} parameter names, expected 136")
        endif()
        expect_lines("${vst2_out}"
            "numParams: 136"
            "param 1: Keyboard 1 : GLIDE"
            "param 114: output 1 : LEVEL")
    endforeach()

#===============================================================================
# The editor of the built VST3 in a real window (the host runs its own Xvfb, as DISPLAY is
# unset above): it opens at the stored zoom, keeps that size through the host's size check
# (130 % used to become 1247 x 909 and store 1.2989583), draws, and closes cleanly; opening at
# the stored zoom leaves the stored text as it was.
elseif(CHECK STREQUAL "vst3_editor")
    foreach(case IN ITEMS "0.7|672|490|0.7" "1.0|960|700|1.0" "1.3|1248|909|1.3")
        string(REPLACE "|" ";" case "${case}")
        list(GET case 0 zoom)
        list(GET case 1 width)
        list(GET case 2 height)
        list(GET case 3 stored)

        set(install "${WORK_DIR}/install-${zoom}")
        file(MAKE_DIRECTORY "${install}")
        file(WRITE "${install}/settings.xml"
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
            "  <VALUE name=\"interface_zoom_factor\" val=\"${zoom}\"/>\n</PROPERTIES>\n")
        set(ENV{TOLVANE_INSTALLDIR} "${install}")

        # Longer than the editor's 1.8 s before it attaches hardware drawing.
        run(editor "${HOST}" editor "${VST3_BUNDLE}" --seconds 2.5 --note 36 --png "${WORK_DIR}/editor-${zoom}.png")
        expect_rc("${editor_rc}" 0 "editor at ${zoom}")
        expect_lines("${editor_out}"
            "editor: opened"
            "note: 36 held"
            "editor size: ${width} x ${height}"
            "editor: closed")
        field("${editor_out}" "screenshot" shot)
        if(NOT shot MATCHES "\\(${width} x ${height}, ([0-9]+) colours\\)$" OR CMAKE_MATCH_1 LESS 50)
            fail("screenshot at ${zoom}: \"${shot}\", expected ${width} x ${height} with the editor drawn")
        endif()
        if(NOT EXISTS "${WORK_DIR}/editor-${zoom}.png")
            fail("no screenshot at ${zoom}")
        endif()

        file(READ "${install}/settings.xml" settings)
        string(REGEX MATCH "name=\"interface_zoom_factor\" val=\"([0-9.]+)\"" found "${settings}")
        if(NOT CMAKE_MATCH_1 STREQUAL "${stored}")
            fail("zoom ${zoom} stored as \"${CMAKE_MATCH_1}\", expected \"${stored}\"")
        endif()
    endforeach()

#===============================================================================
# The editor on an X server without GLX (a remote or a minimal one), where OpenGL cannot draw:
# the editor draws in software and the host ends cleanly, through each format (the VST3 on its
# own, the VST2 with the VST3 beside it), with the musician's setting of OpenGL drawing (on)
# left as it was. The framework's OpenGL context took the missing configuration for one, and its
# render thread crashed the host as the editor attached it. The same session on the same server
# with GLX (Mesa's software renderer) draws both editors with OpenGL. On a server that allows a
# context that is not direct, with the OpenGL library asking for one (as over a remote display),
# the editors draw in software too: OpenGL drew them offset and half black, or blank. Each
# session is longer than the editor's 1.8 s before it attaches OpenGL.
elseif(CHECK STREQUAL "editor_without_glx")
    set(x_server "${PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/x_server.py")
    string(CONCAT settings_text "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                "  <VALUE name=\"opengl_disabled\" val=\"0\"/>\n</PROPERTIES>\n")
    foreach(case IN ITEMS "no_glx|editor" "no_glx|pair" "indirect_glx|editor" "indirect_glx|pair" "glx|pair")
        string(REPLACE "|" ";" case "${case}")
        list(GET case 0 server)
        list(GET case 1 session)
        if(server STREQUAL "no_glx")
            set(what "the ${session} session on a server without GLX")
        elseif(server STREQUAL "indirect_glx")
            set(what "the ${session} session with a context that is not direct")
        else()
            set(what "the ${session} session on a server with GLX")
        endif()
        set(install "${WORK_DIR}/install-${server}-${session}")
        file(MAKE_DIRECTORY "${install}")
        file(WRITE "${install}/settings.xml" "${settings_text}")
        set(ENV{TOLVANE_INSTALLDIR} "${install}")

        set(command ${x_server})
        if(server STREQUAL "no_glx")
            list(APPEND command --no-glx)
        elseif(server STREQUAL "indirect_glx")
            list(APPEND command --indirect-glx)
        endif()
        if(session STREQUAL "editor")
            set(png "${WORK_DIR}/editor-${server}.png")
            list(APPEND command "${HOST}" editor "${VST3_BUNDLE}" --seconds 3 --png "${png}")
        else()
            list(APPEND command "${HOST}" pair "${VST3_BUNDLE}" --vst2 "${VST2_PLUGIN}" --seconds 3)
        endif()
        run(session ${command})
        expect_rc("${session_rc}" 0 "${what}")
        # None without GLX or a direct context; with them, one for each editor at least (threads
        # that the OpenGL driver starts from one take its name).
        field("${session_out}" "OpenGL render threads" threads)
        if(NOT threads MATCHES "^[0-9]+$")
            fail("${what}: no count of OpenGL render threads")
        elseif(NOT server STREQUAL "glx" AND NOT threads EQUAL 0)
            fail("${what}: ${threads} OpenGL render threads, expected none")
        elseif(server STREQUAL "glx" AND threads LESS 2)
            fail("${what}: ${threads} OpenGL render threads, expected one for each editor")
        endif()
        if(session STREQUAL "editor")
            expect_lines("${session_out}" "editor: closed")
            field("${session_out}" "screenshot" shot)
            if(NOT shot MATCHES "\\(960 x 700, ([0-9]+) colours\\)$" OR CMAKE_MATCH_1 LESS 50)
                fail("${what}: screenshot \"${shot}\", expected 960 x 700 with the editor drawn")
            endif()
        else()
            expect_lines("${session_out}" "vst2: editor closed" "vst3: editor closed" "vst2: unloaded"
                "vst3: unloaded")
        endif()
        if("${session_out}${session_err}" MATCHES "[Aa]ssert|[Ll]eak|error:|GLX")
            fail("${what}: an assertion, a leak, an error or a word of GLX reported: \"${CMAKE_MATCH_0}\"")
        endif()
        file(READ "${install}/settings.xml" settings)
        if(NOT settings MATCHES "<VALUE name=\"opengl_disabled\" val=\"0\"/>")
            fail("${what}: the setting of OpenGL drawing changed: ${settings}")
        endif()
    endforeach()

#===============================================================================
# What the plug-in has to tell the user where nobody looks at the screen (a render farm, a
# headless host, a validator in CI): damaged settings, a sample database that another program
# holds, a damaged one, a "Temp" folder that links elsewhere, a main folder that cannot be
# made. Without a display, with a DISPLAY that names no server, and on an X server of its own
# with no window manager while another program is connected to it (which makes the names of
# the window manager's protocols), no window is made: the process ends with 0, the notice is
# written to standard error once, and everything around it happens as with a display: the
# damaged settings are moved aside and what they still held is written back. A window manager
# on that server gets the box instead.
elseif(CHECK STREQUAL "vst3_headless_notices")
    # A display number that no server has here, for a DISPLAY that names none (without one
    # the framework tries ":0").
    set(number 7311)
    while(EXISTS "/tmp/.X11-unix/X${number}" OR EXISTS "/tmp/.X${number}-lock")
        math(EXPR number "${number} + 1")
    endwhile()
    set(x_server "${PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/x_server.py")

    # A settings file cut short after its zoom.
    string(CONCAT cut_settings "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                               "  <VALUE name=\"interface_zoom_factor\" val=\"1.3\"/>\n  <VALUE name=\"umbra_w")
    # A database file of garbage, a few pages long.
    string(REPEAT "not a database, " 1024 garbage)
    foreach(case IN ITEMS
            "unset|damaged_settings" "unset|held_database" "unset|damaged_database" "unset|linked_temp"
            "no_server|damaged_settings" "no_server|held_database" "no_server|damaged_database"
            "no_server|linked_temp"
            "bare_server|damaged_settings" "bare_server|held_database" "bare_server|damaged_database"
            "bare_server|linked_temp" "bare_server|damaged_settings|vst2"
            "window_manager|damaged_settings")
        string(REPLACE "|" ";" case "${case}")
        list(GET case 0 display)
        list(GET case 1 cause)
        list(LENGTH case parts)
        set(host_kind vst3)
        if(parts EQUAL 3)
            list(GET case 2 host_kind)
        endif()
        set(what "${cause}, ${display}, ${host_kind}")
        string(MAKE_C_IDENTIFIER "install-${cause}-${display}-${host_kind}" folder)
        set(install "${WORK_DIR}/${folder}")
        file(MAKE_DIRECTORY "${install}")
        set(ENV{TOLVANE_INSTALLDIR} "${install}")

        unset(ENV{DISPLAY})
        if(display STREQUAL "no_server")
            set(ENV{DISPLAY} ":${number}")
        endif()
        if(host_kind STREQUAL "vst2")
            set(command "${VST2_HOST}" "${VST2_PLUGIN}" --note 36)
        else()
            set(command "${HOST}" info "${VST3_BUNDLE}")
        endif()

        if(cause STREQUAL "damaged_settings")
            file(WRITE "${install}/settings.xml" "${cut_settings}")
            set(told "The settings file could not be read")
        elseif(cause STREQUAL "held_database")
            # The plug-in makes its database in a first run; another program then holds it.
            # The settings of that run go, so that the next one has to write them.
            run(first ${command})
            expect_rc("${first_rc}" 0 "${what}: the first run")
            file(REMOVE "${install}/settings.xml")
            set(command "${PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/hold_database.py" "${install}/Tolvane.db" ${command})
            set(told "Another program is using the sample library's database")
        elseif(cause STREQUAL "damaged_database")
            file(WRITE "${install}/Tolvane.db" "${garbage}")
            set(told "The sample library's database could not be read")
        else()
            # The start's repair leaves a linked "Temp" as it is, and says so.
            file(MAKE_DIRECTORY "${WORK_DIR}/${folder}-elsewhere")
            file(CREATE_LINK "${WORK_DIR}/${folder}-elsewhere" "${install}/Temp" SYMBOLIC)
            set(told "We left \"${install}/Temp\" as it is")
        endif()

        if(display STREQUAL "bare_server")
            set(command ${x_server} ${command})
        elseif(display STREQUAL "window_manager")
            set(command ${x_server} --window-manager ${command})
        endif()
        run(headless ${command})
        expect_rc("${headless_rc}" 0 "${what}")
        expect_lines("${headless_out}" "name: Tolvane")
        if(display STREQUAL "window_manager")
            if(headless_err MATCHES "Tolvane: Oops! ")
                fail("${what}: a notice on standard error, expected none: the box is for the screen")
            endif()
            string(FIND "${headless_err}" "window manager: mapped \"Oops!\"" mapped)
            if(mapped EQUAL -1)
                fail("${what}: the window manager was given no box titled \"Oops!\"")
            endif()
        else()
            expect_one_notice("${headless_err}" "${told}" "${what}")
        endif()

        set(settings "")
        if(EXISTS "${install}/settings.xml")
            file(READ "${install}/settings.xml" settings)
        endif()
        if(NOT settings MATCHES "name=\"crossfade_to_sample_start\"")
            fail("${what}: no settings written")
        endif()
        if(cause STREQUAL "damaged_settings")
            if(NOT EXISTS "${install}/settings-damaged.xml")
                fail("${what}: the damaged settings were not kept aside")
            endif()
            if(NOT settings MATCHES "name=\"interface_zoom_factor\" val=\"1.3\"")
                fail("${what}: the zoom the damaged file still held was not written back")
            endif()
        elseif(cause STREQUAL "linked_temp" AND NOT IS_SYMLINK "${install}/Temp")
            fail("${what}: the linked \"Temp\" is no longer a link")
        endif()
    endforeach()

    # A main folder that cannot be made (its parent is a file): the one notice names it, and
    # nothing is said of a database that was never there.
    set(ENV{DISPLAY} ":${number}")
    file(WRITE "${WORK_DIR}/a-file" "not a folder")
    set(install "${WORK_DIR}/a-file/Tolvane")
    set(ENV{TOLVANE_INSTALLDIR} "${install}")
    run(unmade "${HOST}" info "${VST3_BUNDLE}")
    expect_rc("${unmade_rc}" 0 "a main folder that cannot be made")
    expect_one_notice("${unmade_err}" "We were not able to make the folder \"${install}\""
        "a main folder that cannot be made")

#===============================================================================
# Each plug-in file exports its format's entry points and nothing else, and no GNU-unique name:
# a host may load the VST3 and the VST2 into one process, where the dynamic linker would bind
# one file's references to the other's names (a unique one whatever the flags of dlopen), and
# the two copies of the framework would share objects that each takes for its own. The VST2
# file's "main", the name some hosts look for, is its entry point "VSTPluginMain" itself (one
# address): the framework's own entry point exports that name too, and a host that called it
# would bypass the plug-in's steps before the framework closes an editor.
elseif(CHECK STREQUAL "exported_symbols")
    find_program(readelf NAMES readelf REQUIRED)
    file(GLOB vst3_file "${VST3_BUNDLE}/Contents/*-linux/Tolvane.so")
    list(LENGTH vst3_file found)
    if(NOT found EQUAL 1)
        fail("${found} files Contents/*-linux/Tolvane.so in ${VST3_BUNDLE}, expected 1")
    endif()
    # The file, the names it exports, and "name=other" where both names are one function.
    foreach(case IN ITEMS "${vst3_file}|GetPluginFactory;ModuleEntry;ModuleExit"
                          "${VST2_PLUGIN}|VSTPluginMain;main|main=VSTPluginMain")
        string(REPLACE "|" ";" case "${case}")
        list(POP_FRONT case binary)
        set(same_function ${case})
        list(FILTER same_function INCLUDE REGEX "=")
        list(FILTER case EXCLUDE REGEX "=")
        list(SORT case)
        execute_process(COMMAND "${readelf}" --dyn-syms --wide "${binary}"
            OUTPUT_VARIABLE table RESULT_VARIABLE rc)
        expect_rc("${rc}" 0 "readelf --dyn-syms ${binary}")
        # "Num: Value Size Type Bind Vis Ndx Name[@version]", one symbol a line.
        string(REGEX MATCHALL "\n *[0-9]+: +[0-9a-f]+ +[0-9a-fx]+ +[A-Z_]+ +[A-Z_]+ +[A-Z_]+ +[A-Z0-9]+ +[^@\n ]+"
            rows "${table}")
        set(defined)
        set(addresses)
        set(unique)
        foreach(row IN LISTS rows)
            string(REGEX MATCH "^\n *[0-9]+: +([0-9a-f]+)" parsed "${row}")
            set(address "${CMAKE_MATCH_1}")
            string(REGEX MATCH "([A-Z_]+) +[A-Z_]+ +([A-Z0-9]+) +([^@\n ]+)$" parsed "${row}")
            if(NOT CMAKE_MATCH_2 STREQUAL "UND")
                list(APPEND defined "${CMAKE_MATCH_3}")
                list(APPEND addresses "${CMAKE_MATCH_3}=${address}")
            endif()
            if(CMAKE_MATCH_1 STREQUAL "UNIQUE")
                list(APPEND unique "${CMAKE_MATCH_3}")
            endif()
        endforeach()
        list(SORT defined)
        if(NOT defined STREQUAL case)
            set(extra ${defined})
            list(REMOVE_ITEM extra ${case})
            list(LENGTH extra extra_count)
            list(SUBLIST extra 0 5 some)
            set(missing ${case})
            if(defined)
                list(REMOVE_ITEM missing ${defined})
            endif()
            list(LENGTH defined defined_count)
            fail("${binary} exports ${defined_count} names, expected exactly \"${case}\": "
                 "${extra_count} others (${some}...), lacking \"${missing}\"")
        endif()
        list(LENGTH unique unique_count)
        if(unique_count GREATER 0)
            list(SUBLIST unique 0 5 some)
            fail("${binary} has ${unique_count} GNU-unique names (${some}...)")
        endif()
        foreach(pair IN LISTS same_function)
            string(REPLACE "=" ";" names "${pair}")
            set(found)
            foreach(name IN LISTS names)
                set(address ${addresses})
                list(FILTER address INCLUDE REGEX "^${name}=")
                string(REGEX REPLACE "^[^=]*=" "" address "${address}")
                list(APPEND found "${address}")
            endforeach()
            list(GET found 0 first)
            list(GET found 1 second)
            if(NOT first STREQUAL second)
                string(REPLACE ";" " at 0x${first} and " described "${names}")
                fail("${binary}: ${described} at 0x${second}, expected one function (the plug-in's own "
                     "entry point)")
            endif()
        endforeach()
    endforeach()

#===============================================================================
# The VST3 and the VST2 in one process, as a host that has a session with the VST2 and adds a
# track with the VST3 loads them (each file with dlopen, RTLD_LOCAL): both editors open in the
# host's windows (on the host's own Xvfb, as DISPLAY is unset above), a note sounds through
# each, each state restored into a new instance renders the same, then one format's editor is
# closed and its instance released, then the other's, and both files are unloaded in that
# order, the VST3 first and the VST2 first; the VST2's editor idled by the host's message loop,
# and by a thread of the host's own while the instance is released on the message thread. Each
# copy of the framework must keep its own singletons (where the dynamic linker bound them
# across the files, opening the second editor crashed), and the main folder both copies share
# stays whole.
elseif(CHECK STREQUAL "two_formats")
    foreach(case IN ITEMS "vst3|loop" "vst2|loop" "vst3|thread" "vst2|thread")
        string(REPLACE "|" ";" case "${case}")
        list(GET case 0 first)
        list(GET case 1 vst2_editor)
        set(second vst3)
        if(first STREQUAL "vst3")
            set(second vst2)
        endif()
        set(what "both formats in one process, the ${first} released first, the VST2's editor on the ${vst2_editor}")
        set(install "${WORK_DIR}/install-${first}-${vst2_editor}")
        file(MAKE_DIRECTORY "${install}")
        set(ENV{TOLVANE_INSTALLDIR} "${install}")

        run(pair "${HOST}" pair "${VST3_BUNDLE}" --vst2 "${VST2_PLUGIN}" --first ${first}
            --vst2-editor ${vst2_editor} --seconds 1)
        expect_rc("${pair_rc}" 0 "${what}")
        expect_lines("${pair_out}"
            "vst2: instance made"
            "vst3: loaded, instance made"
            "vst2: editor opened, 960 x 700"
            "vst3: editor opened"
            "vst2: editor closed"
            "vst3: editor closed")
        foreach(format IN ITEMS vst2 vst3)
            if(NOT pair_out MATCHES "\n${format} state: [0-9]+ bytes restored into a new instance, largest difference from the first render 0\n")
                fail("${what}: the ${format} state did not restore into the same sound")
            endif()
        endforeach()
        # One format goes, then the other: its release, then the other's; its file, then the other's.
        foreach(step IN ITEMS released unloaded)
            string(FIND "${pair_out}" "\n${first}: ${step}\n" first_at)
            string(FIND "${pair_out}" "\n${second}: ${step}\n" second_at)
            if(first_at EQUAL -1 OR second_at EQUAL -1 OR NOT first_at LESS second_at)
                fail("${what}: not ${step} the ${first} first, then the ${second}")
            endif()
        endforeach()
        if("${pair_out}${pair_err}" MATCHES "[Aa]ssert|[Ll]eak|[Dd]amaged|Oops|error:")
            fail("${what}: an assertion, a leak, a damaged file or an error reported: \"${CMAKE_MATCH_0}\"")
        endif()

        # The shared main folder: the settings parse, and no staged or kept-aside file is left.
        execute_process(COMMAND "${PYTHON}" -c "import sys, xml.etree.ElementTree as t; t.parse(sys.argv[1])"
            "${install}/settings.xml" RESULT_VARIABLE unparsed ERROR_VARIABLE parse_error)
        if(unparsed)
            fail("${what}: settings.xml does not parse: ${parse_error}")
        endif()
        file(GLOB_RECURSE left LIST_DIRECTORIES true "${install}/*")
        list(FILTER left INCLUDE REGEX "/[^/]*(\\.part-|\\.kept-|damaged)[^/]*$")
        if(left)
            fail("${what}: left in the main folder: ${left}")
        endif()
    endforeach()

#===============================================================================
# A host closes the editor, or releases the instance, while a box of the plug-in is open over the
# editor: the box goes with it at once, and the host ends. Each copy finds its "Tube" model file
# to be a link to a device, which it leaves as it is and tells of in a box over its editor (on an
# X server with a window manager, where boxes are shown). The VST2's editor is closed before its
# release, or left open through it; the host stops idling it before the close, or only before
# the release; by the host's message loop, and by a thread of the host's own while the instance
# is released on the message thread (as hosts that keep an editor's events to a thread of their
# own do: the framework's wrapper then deleted the editor only once the host idled it again, and
# the release waited for ever).
elseif(CHECK STREQUAL "boxes_at_close")
    set(x_server "${PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/x_server.py" --window-manager)
    unset(ENV{DISPLAY})
    foreach(case IN ITEMS
            "vst2|loop|yes|close" "vst3|loop|yes|release" "vst2|loop|no|close" "vst3|loop|no|release"
            "vst3|thread|yes|close" "vst2|thread|yes|release" "vst3|thread|no|close" "vst2|thread|no|release")
        string(REPLACE "|" ";" case "${case}")
        list(GET case 0 first)
        list(GET case 1 vst2_editor)
        list(GET case 2 closed)
        list(GET case 3 idle_until)
        set(what "boxes open, the ${first} first, the VST2's editor on the ${vst2_editor}, closed: ${closed}, idled until its ${idle_until}")
        string(MAKE_C_IDENTIFIER "install-${first}-${vst2_editor}-${closed}-${idle_until}" folder)
        set(install "${WORK_DIR}/${folder}")
        file(REMOVE_RECURSE "${install}")
        file(MAKE_DIRECTORY "${install}/Models")
        file(CREATE_LINK /dev/zero "${install}/Models/tube_data_b_1.blob" SYMBOLIC)
        set(ENV{TOLVANE_INSTALLDIR} "${install}")

        run(boxes ${x_server} "${HOST}" pair "${VST3_BUNDLE}" --vst2 "${VST2_PLUGIN}" --first ${first}
            --vst2-editor ${vst2_editor} --vst2-close-editor ${closed} --vst2-idle-until ${idle_until}
            --seconds 1 --boxes)
        expect_rc("${boxes_rc}" 0 "${what}")
        expect_lines("${boxes_out}" "both boxes on screen" "vst2: released" "vst3: released" "vst2: unloaded"
            "vst3: unloaded")
        if("${boxes_out}${boxes_err}" MATCHES "[Aa]ssert|[Ll]eak|error:")
            fail("${what}: an assertion, a leak or an error reported: \"${CMAKE_MATCH_0}\"")
        endif()
    endforeach()

elseif(CHECK STREQUAL "typed_names")
    # Names typed into both editors, with the X server's own pointer and keys, under a window
    # manager that gives the host's window the keyboard at every click in it (openbox), under one
    # that does not (fluxbox) and under none: a preset saved and a pack made through each editor,
    # and the preset then renamed from its row's menu in the browser, with a click at the end of
    # the part of the name typed so far (it must move the caret only, and load no row).
    # Each click is held 120 ms, as a musician's; the keys come at once after it, and the next
    # click at once after them, before the editor may have handled them all.
    # A name that does not arrive costs its steps' waits (20 s each) before the session ends.
    set(run_timeout 150)
    foreach(manager IN ITEMS openbox fluxbox none)
        set(what "names typed, window manager: ${manager}")
        set(install "${WORK_DIR}/install-${manager}")
        file(MAKE_DIRECTORY "${install}")
        set(ENV{TOLVANE_INSTALLDIR} "${install}")
        run(typed "${PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/type_names.py" --hold-ms 120 --window-manager ${manager}
            --until-file "${install}/done" "${HOST}" pair "${VST3_BUNDLE}" --vst2 "${VST2_PLUGIN}" --seconds 60
            --until-file "${install}/done")
        expect_rc("${typed_rc}" 0 "${what}")
        expect_lines("${typed_out}"
            "vst3: preset \"Deep Two\" saved" "vst3: pack \"Pack Two\" made" "vst3: preset renamed \"Wide Two\""
            "vst2: preset \"Deep Three\" saved" "vst2: pack \"Pack Three\" made"
            "vst2: preset renamed \"Wide Three\"")
        if("${typed_out}${typed_err}" MATCHES "[Aa]ssert|[Ll]eak|error:")
            fail("${what}: an assertion, a leak or an error reported: \"${CMAKE_MATCH_0}\"")
        endif()
    endforeach()

else()
    message(FATAL_ERROR "unknown CHECK ${CHECK}")
endif()
