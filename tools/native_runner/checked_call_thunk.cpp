// The checking thunk of checked_call.h, in assembly: CheckedCall(CallState*)
// (cdecl). The callee may break any rule, so the state's address is kept in
// memory, not in a register, across the call.
asm(R"(
	.text
	.globl	_CheckedCall
	.globl	_AbandonCall
_CheckedCall:
	pushl	%ebp
	pushl	%ebx
	pushl	%esi
	pushl	%edi
	movl	20(%esp), %ebp
	movl	%ebp, _checked_state
	movl	%esp, 80(%ebp)
	fnstcw	88(%ebp)
	stmxcsr	92(%ebp)
	# The argument words at a 16-byte aligned address, first argument lowest.
	movl	4(%ebp), %ecx
	leal	0(,%ecx,4), %edx
	movl	%esp, %eax
	subl	%edx, %eax
	andl	$-16, %eax
	addl	%edx, %eax
	movl	%eax, 84(%ebp)
	movl	%eax, %esp
	movl	8(%ebp), %edx
1:	testl	%ecx, %ecx
	jz	2f
	pushl	-4(%edx,%ecx,4)
	decl	%ecx
	jmp	1b
2:	fninit
	fldcw	12(%ebp)
	ldmxcsr	16(%ebp)
	cld
	movl	(%ebp), %eax
	movl	$0xB0B0B0B0, %ebx
	movl	$0x51515151, %esi
	movl	$0xD1D1D1D1, %edi
	movl	$0xBEBEBEBE, %ebp
	call	*%eax
	movl	%ebp, _checked_ebp
	movl	_checked_state, %ebp
	movl	%eax, 24(%ebp)
	movl	%ebx, 32(%ebp)
	movl	%esi, 36(%ebp)
	movl	%edi, 40(%ebp)
	movl	_checked_ebp, %eax
	movl	%eax, 44(%ebp)
	movl	%esp, %eax
	subl	84(%ebp), %eax
	movl	%eax, 28(%ebp)
	movl	84(%ebp), %esp
	pushfl
	popl	48(%ebp)
	fnstcw	52(%ebp)
	fnstsw	%ax
	movzwl	%ax, %eax
	movl	%eax, 56(%ebp)
	subl	$28, %esp
	fnstenv	(%esp)
	movzwl	8(%esp), %eax
	movl	%eax, 60(%ebp)
	addl	$28, %esp
	fldcw	52(%ebp)
	stmxcsr	64(%ebp)
	cmpl	$0, 20(%ebp)
	je	3f
	fstpl	72(%ebp)
3:	fninit
	fldcw	88(%ebp)
	ldmxcsr	92(%ebp)
	cld
	movl	80(%ebp), %esp
	popl	%edi
	popl	%esi
	popl	%ebx
	popl	%ebp
	ret
_AbandonCall:
	movl	_checked_state, %ebp
	movl	$1, 68(%ebp)
	jmp	3b
	.bss
	.align	4
_checked_state:
	.space	4
_checked_ebp:
	.space	4
	.text
)");
