// Multiboot entry: GRUB starts us in 32-bit protected mode. Maps the first
// 1 GiB one to one with 2 MiB pages, enters long mode, enables the x87, SSE
// and XSAVE state (the AVX and AVX-512 state is switched on in XCR0 by
// harness.cpp once cpuid has said what the processor has) and runs
// harnessMain. Every exception goes to harnessFault, which reports it and
// stops the machine.
        .set MULTIBOOT_MAGIC, 0x1BADB002
        .set MULTIBOOT_FLAGS, 0x00000003  // modules page-aligned, memory map
        .section .multiboot, "a"
        .align 4
        .long MULTIBOOT_MAGIC
        .long MULTIBOOT_FLAGS
        .long -(MULTIBOOT_MAGIC + MULTIBOOT_FLAGS)

        .section .bss
        .align 4096
        .globl bootPml4, bootPdpt, bootPd
bootPml4:
        .skip 4096
bootPdpt:
        .skip 4096
bootPd:
        .skip 4096
        .align 16
stackBottom:
        .skip 65536
stackTop:

        .section .rodata
        .align 8
gdt:
        .quad 0
        .quad 0x00AF9A000000FFFF  // 64-bit code
        .quad 0x00CF92000000FFFF  // data
gdtEnd:
gdtPointer:
        .word gdtEnd - gdt - 1
        .quad gdt

        .section .text
        .code32
        .globl _start
_start:
        cli
        movl $stackTop, %esp
        movl $bootPdpt, %eax
        orl $3, %eax
        movl %eax, bootPml4
        movl $bootPd, %eax
        orl $3, %eax
        movl %eax, bootPdpt
        xorl %ecx, %ecx
1:      movl %ecx, %eax
        shll $21, %eax
        orl $0x83, %eax  // present, writable, 2 MiB page
        movl %eax, bootPd(,%ecx,8)
        incl %ecx
        cmpl $512, %ecx
        jne 1b
        movl %cr4, %eax
        orl $(1 << 5), %eax  // PAE
        movl %eax, %cr4
        movl $bootPml4, %eax
        movl %eax, %cr3
        movl $0xC0000080, %ecx  // EFER
        rdmsr
        orl $(1 << 8), %eax  // long mode
        wrmsr
        movl %cr0, %eax
        orl $0x80000001, %eax  // paging, protection
        movl %eax, %cr0
        lgdt gdtPointer
        ljmp $8, $longMode

        .code64
longMode:
        movw $16, %ax
        movw %ax, %ds
        movw %ax, %es
        movw %ax, %ss
        movw %ax, %fs
        movw %ax, %gs
        movq $stackTop, %rsp
        movq %cr0, %rax
        andq $~(1 << 2), %rax  // no x87 emulation
        orq $(1 << 1), %rax    // monitor coprocessor
        movq %rax, %cr0
        movq %cr4, %rax
        orq $((1 << 9) | (1 << 10) | (1 << 18)), %rax  // OSFXSR, OSXMMEXCPT, OSXSAVE
        movq %rax, %cr4
        call harnessMain
2:      hlt
        jmp 2b

// One entry a vector: its number and an error code (0 where the processor
// pushes none) on the stack, then the common path.
        .macro vectorWithoutCode n
vector\n:
        pushq $0
        pushq $\n
        jmp commonFault
        .endm
        .macro vectorWithCode n
vector\n:
        pushq $\n
        jmp commonFault
        .endm

        .irp n, 0,1,2,3,4,5,6,7,9,15,16,18,19,20,22,23,24,25,26,27,28,31
        vectorWithoutCode \n
        .endr
        .irp n, 8,10,11,12,13,14,17,21,29,30
        vectorWithCode \n
        .endr

commonFault:
        movq %rsp, %rdi  // vector, error code, rip, cs, rflags
        andq $-16, %rsp
        call harnessFault
3:      hlt
        jmp 3b

        .section .rodata
        .align 8
        .globl faultEntries
faultEntries:
        .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        .quad vector\n
        .endr
        .section .note.GNU-stack, "", @progbits
